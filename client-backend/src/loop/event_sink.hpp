#pragma once
// What every place that reports to the window holds: the event channel and the window's redraw.
// A sink made for one signed-in session drops its events once that session has been signed out
// or replaced, so no task of an ended session reaches the window.

#include <cstdint>
#include <memory>

#include "tirna/backend/backend.hpp"
#include "tirna/backend/events.hpp"

namespace tirna::backend {

class EventQueue;
class SessionGate;

class EventSink {
 public:
  EventSink(std::shared_ptr<EventQueue> queue, std::shared_ptr<GuiContext> gui);

  // Puts the event on the channel (dropped when the backend has ended), then asks the window to
  // redraw, also when the event was dropped.
  void send(BackendEvent event) const;

  // A copy that drops its events once `generation` is no longer current at `gate`.
  EventSink for_session(std::shared_ptr<const SessionGate> gate, std::uint64_t generation) const;

  // The end of the backend: later events of every copy are dropped.
  void close() const;

 private:
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<GuiContext> gui_;
  std::shared_ptr<const SessionGate> gate_;
  std::uint64_t generation_ = 0;
};

}  // namespace tirna::backend

#pragma once
// The event channel: the backend's senders put events in, the window takes them out without
// waiting. Once the backend has ended it is closed: later events are dropped, and the window
// sees it finished when it has taken the last one.

#include <deque>
#include <mutex>
#include <optional>

#include "tirna/backend/events.hpp"

namespace tirna::backend {

class EventQueue {
 public:
  // False when the queue is closed (the event is dropped).
  bool push(BackendEvent event);
  std::optional<BackendEvent> pop();
  void close();
  bool finished() const;

 private:
  mutable std::mutex mutex_;
  std::deque<BackendEvent> events_;
  bool closed_ = false;
};

}  // namespace tirna::backend

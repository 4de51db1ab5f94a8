/*
 * Pushes events onto a queue shared by all copies of a sink, and lets a session's gate refuse the
 * push.
 */
#include "loop/event_sink.hpp"

#include <utility>

#include "bridge/event_queue.hpp"
#include "loop/session_gate.hpp"

namespace tirna::backend {

EventSink::EventSink(std::shared_ptr<EventQueue> queue, std::shared_ptr<GuiContext> gui)
    : queue_(std::move(queue)), gui_(std::move(gui)) {}

void EventSink::send(BackendEvent event) const {
  if (gate_) {
    // The push runs inside the gate's call, tied to its check of the generation; a refused event
    // asks for no redraw either.
    if (!gate_->while_current(generation_, [&] { queue_->push(std::move(event)); })) return;
  } else {
    queue_->push(std::move(event));
  }
  if (gui_) gui_->request_redraw();
}

EventSink EventSink::for_session(std::shared_ptr<const SessionGate> gate, std::uint64_t generation) const {
  EventSink copy = *this;
  copy.gate_ = std::move(gate);
  copy.generation_ = generation;
  return copy;
}

void EventSink::close() const { queue_->close(); }

}  // namespace tirna::backend

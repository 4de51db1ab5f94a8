/*
 * Passes events between threads under one mutex. Testing closed_ and appending are one locked
 * step, so no event can enter after close(), while those already queued can still be popped.
 */
#include "bridge/event_queue.hpp"

#include <utility>

namespace tirna::backend {

bool EventQueue::push(BackendEvent event) {
  std::lock_guard held(mutex_);
  if (closed_) return false;
  events_.push_back(std::move(event));
  return true;
}

std::optional<BackendEvent> EventQueue::pop() {
  std::lock_guard held(mutex_);
  if (events_.empty()) return std::nullopt;
  std::optional<BackendEvent> event(std::move(events_.front()));
  events_.pop_front();
  return event;
}

void EventQueue::close() {
  std::lock_guard held(mutex_);
  closed_ = true;
}

bool EventQueue::finished() const {
  std::lock_guard held(mutex_);
  return closed_ && events_.empty();
}

}  // namespace tirna::backend

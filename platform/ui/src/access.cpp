/*
 * Each request is put in a queue under a mutex before the window is woken, so the step the wake
 * brings on already finds it; without a queue both calls do nothing.
 */
#include "tirna/platform/ui/access.hpp"

#include "access_queue.hpp"

namespace tirna::platform::ui {

void AccessInput::activate(std::uint32_t widget) const {
  if (!queue_) return;
  queue_->push({widget, std::nullopt});
  if (wake_) wake_();
}

void AccessInput::set_text(std::uint32_t widget, std::string text) const {
  if (!queue_) return;
  queue_->push({widget, std::move(text)});
  if (wake_) wake_();
}

void AccessInput::Queue::push(AccessRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<AccessRequest> AccessInput::Queue::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_, {});
}

}  // namespace tirna::platform::ui

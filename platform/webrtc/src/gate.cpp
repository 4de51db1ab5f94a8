/*
 * Moves once from pending to open or shut, running or dropping the callbacks held until then.
 */
#include "gate.hpp"

#include <utility>

namespace tirna::platform::webrtc::detail {

bool Gate::is_open() const {
  std::lock_guard lock(mutex_);
  return state_ == State::open;
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  if (state_ != State::pending) return;
  state_ = State::open;
  // Runs under mutex_, so a pass() from another thread waits and cannot overtake held deliveries.
  // A delivery must not call back into the gate.
  for (auto& deliver : held_) deliver();
  held_.clear();
  setter_->set();
}

void Gate::shut() {
  std::optional<async::WatchSetter> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = State::shut;
    held_.clear();
    dropped.swap(setter_);
  }
}

void Gate::pass(std::function<void()> deliver) {
  std::lock_guard lock(mutex_);
  if (state_ == State::pending) held_.push_back(std::move(deliver));
  if (state_ == State::open) deliver();
}

}  // namespace tirna::platform::webrtc::detail

#pragma once
// The generation of the signed-in session, counted up at every sign-in and sign-out. Whatever a
// session's tasks do towards the loop or the window they do while their generation is current:
// the loop counts up only when no such step is under way, so after it nothing of the old session
// gets through.

#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace tirna::backend {

class SessionGate {
 public:
  std::uint64_t current() const {
    std::shared_lock held(mutex_);
    return generation_;
  }
  // The loop's step when a session ends or another takes its place; returns the new generation.
  std::uint64_t advance() {
    std::unique_lock held(mutex_);
    return ++generation_;
  }
  // Runs `step` when `generation` is current, holding it current meanwhile; false when it was not.
  template <class Step>
  bool while_current(std::uint64_t generation, Step&& step) const {
    std::shared_lock held(mutex_);
    if (generation != generation_) return false;
    step();
    return true;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::uint64_t generation_ = 0;
};

}  // namespace tirna::backend

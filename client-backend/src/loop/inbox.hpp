#pragma once
// An unbounded queue into the loop, fed from any thread and looked at by the loop without
// waiting: every message pings the loop's Wake. Closed by either side; after that, pushes are
// refused and the loop still takes what was queued before it sees the end.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "loop/wake.hpp"

namespace tirna::backend {

template <class T>
class Inbox {
 public:
  explicit Inbox(std::shared_ptr<Wake> wake) : core_(std::make_shared<Core>()) { core_->wake = std::move(wake); }

  // False when the inbox is closed (the message is dropped).
  bool push(T message) const {
    {
      std::lock_guard held(core_->mutex);
      if (core_->closed) return false;
      core_->queue.push_back(std::move(message));
    }
    core_->wake->ping();
    return true;
  }

  struct Taken {
    std::optional<T> message;  // none: nothing queued
    bool ended = false;        // nothing queued and closed
  };
  Taken take() const {
    std::lock_guard held(core_->mutex);
    if (core_->queue.empty()) return {std::nullopt, core_->closed};
    Taken taken{std::move(core_->queue.front()), false};
    core_->queue.pop_front();
    return taken;
  }

  void close() const {
    {
      std::lock_guard held(core_->mutex);
      core_->closed = true;
    }
    core_->wake->ping();
  }

 private:
  struct Core {
    std::mutex mutex;
    std::deque<T> queue;
    bool closed = false;
    std::shared_ptr<Wake> wake;
  };
  std::shared_ptr<Core> core_;
};

}  // namespace tirna::backend

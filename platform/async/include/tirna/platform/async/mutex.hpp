#pragma once
// An asynchronous mutex, granted in FIFO order and holdable across awaits.

#include <memory>
#include <optional>

#include "tirna/platform/async/detail/wait_queue.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

namespace detail {
struct MutexCore;
}

class Mutex {
 public:
  // Ownership of the mutex; releasing happens when the guard is dropped, also while the holding
  // task unwinds from an exception or a cancellation.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }

    // Releases early; the next waiter in line gets the mutex.
    void unlock() noexcept;
    bool owns_lock() const noexcept { return core_ != nullptr; }

   private:
    friend struct detail::MutexCore;
    explicit Guard(std::shared_ptr<detail::MutexCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::MutexCore> core_;
  };

  Mutex();

  // Waits until the mutex is free and every earlier waiter has had its turn. A waiter that is
  // cancelled leaves the line and never holds the mutex.
  Task<Guard> lock();
  std::optional<Guard> try_lock();

 private:
  std::shared_ptr<detail::MutexCore> core_;
};

namespace detail {
struct MutexCore : std::enable_shared_from_this<MutexCore> {
  std::mutex mutex;
  bool locked = false;
  WaitQueue<Mutex::Guard> waiters;

  Mutex::Guard grant() { return Mutex::Guard(shared_from_this()); }
  void after_cancel() {}  // a locked mutex stays locked
};
}  // namespace detail

}  // namespace tirna::platform::async

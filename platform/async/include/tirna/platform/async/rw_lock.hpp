#pragma once
// An asynchronous reader-writer lock: many readers or one writer, granted in FIFO order (a
// waiting writer holds back readers that come after it, so writers are not starved).

#include <memory>

#include "tirna/platform/async/detail/wait_queue.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

namespace detail {
struct RwLockCore;

enum class RwMode { read, write };

// One holding of the lock, released when dropped.
class RwHold {
 public:
  RwHold() = default;
  RwHold(RwHold&&) noexcept = default;
  RwHold& operator=(RwHold&& other) noexcept;
  ~RwHold() { release(); }
  void release() noexcept;
  bool owns_lock() const noexcept { return core_ != nullptr; }

 private:
  friend struct RwLockCore;
  RwHold(std::shared_ptr<RwLockCore> core, RwMode mode) : core_(std::move(core)), mode_(mode) {}
  std::shared_ptr<RwLockCore> core_;
  RwMode mode_ = RwMode::read;
};
}  // namespace detail

class RwLock {
 public:
  // Shared or exclusive ownership; released when dropped, also while the holding task unwinds.
  class ReadGuard {
   public:
    ReadGuard() = default;
    void unlock() noexcept { hold_.release(); }
    bool owns_lock() const noexcept { return hold_.owns_lock(); }

   private:
    friend class RwLock;
    explicit ReadGuard(detail::RwHold hold) : hold_(std::move(hold)) {}
    detail::RwHold hold_;
  };
  class WriteGuard {
   public:
    WriteGuard() = default;
    void unlock() noexcept { hold_.release(); }
    bool owns_lock() const noexcept { return hold_.owns_lock(); }

   private:
    friend class RwLock;
    explicit WriteGuard(detail::RwHold hold) : hold_(std::move(hold)) {}
    detail::RwHold hold_;
  };

  RwLock();

  // A cancelled waiter leaves the line and never holds the lock.
  Task<ReadGuard> read();
  Task<WriteGuard> write();

 private:
  std::shared_ptr<detail::RwLockCore> core_;
};

namespace detail {
struct RwLockCore : std::enable_shared_from_this<RwLockCore> {
  std::mutex mutex;
  std::size_t readers = 0;
  bool writer = false;
  WaitQueue<RwHold, RwMode> waiters;

  // Takes the lock for `mode` if nothing holds it back; the caller holds `mutex`.
  std::optional<RwHold> try_take(RwMode mode);
  // Hands the lock to the waiters at the front that may now have it.
  void grant_waiting();
  void after_cancel() { grant_waiting(); }
};
}  // namespace detail

}  // namespace tirna::platform::async

/*
 * Admits many readers or one writer, tracked by `readers` and `writer` under the core's mutex. A
 * request takes its hold at once through try_take(), or queues with its mode as the tag. Releasing
 * a hold updates that state and then serves the queue from the front through grant_waiting().
 */
#include "tirna/platform/async/rw_lock.hpp"

namespace tirna::platform::async {

namespace detail {

RwHold& RwHold::operator=(RwHold&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
    mode_ = other.mode_;
  }
  return *this;
}

void RwHold::release() noexcept {
  auto core = std::move(core_);
  if (!core) return;
  std::lock_guard lock(core->mutex);
  if (mode_ == RwMode::write) {
    core->writer = false;
  } else {
    --core->readers;
  }
  core->grant_waiting();
}

std::optional<RwHold> RwLockCore::try_take(RwMode mode) {
  // With two readers in, another read makes three, while a write gets nothing until the count is
  // back at 0.
  if (writer || (mode == RwMode::write && readers > 0)) return std::nullopt;
  if (mode == RwMode::write) {
    writer = true;
  } else {
    ++readers;
  }
  return RwHold(shared_from_this(), mode);
}

void RwLockCore::grant_waiting() {
  while (!waiters.empty()) {
    auto hold = try_take(waiters.front_tag());
    // A front waiter that does not fit yet stays queued, so a waiting writer also holds back the
    // readers behind it.
    if (!hold) return;
    complete(waiters.pop_front(), {}, std::move(*hold));
  }
}

}  // namespace detail

RwLock::RwLock() : core_(std::make_shared<detail::RwLockCore>()) {}

namespace {
// Newcomers queue behind anyone already waiting, which keeps the order FIFO.
Task<detail::RwHold> take(std::shared_ptr<detail::RwLockCore> core, detail::RwMode mode) {
  return detail::wait_on<detail::RwHold>(std::move(core), mode,
                                         [mode](detail::RwLockCore& c) -> std::optional<detail::RwHold> {
                                           if (!c.waiters.empty()) return std::nullopt;
                                           return c.try_take(mode);
                                         });
}
}  // namespace

Task<RwLock::ReadGuard> RwLock::read() {
  auto core = core_;
  co_return ReadGuard(co_await take(std::move(core), detail::RwMode::read));
}

Task<RwLock::WriteGuard> RwLock::write() {
  auto core = core_;
  co_return WriteGuard(co_await take(std::move(core), detail::RwMode::write));
}

}  // namespace tirna::platform::async

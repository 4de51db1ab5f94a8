/*
 * Lets tasks wait for exclusive ownership, held by a movable guard. The `locked` flag stays true
 * while ownership passes from a guard to the first waiter, and is cleared only when a release
 * finds nobody waiting.
 */
#include "tirna/platform/async/mutex.hpp"

namespace tirna::platform::async {

Mutex::Mutex() : core_(std::make_shared<detail::MutexCore>()) {}

Mutex::Guard& Mutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

void Mutex::Guard::unlock() noexcept {
  // Emptying core_ first turns a second unlock() on the same guard into a return at the null
  // check.
  auto core = std::move(core_);
  if (!core) return;
  std::lock_guard lock(core->mutex);
  if (core->waiters.empty()) {
    core->locked = false;
    return;
  }
  // Ownership passes straight to the next in line, so no newcomer can overtake it.
  detail::complete<Guard>(core->waiters.pop_front(), {}, core->grant());
}

Task<Mutex::Guard> Mutex::lock() {
  return detail::wait_on<Guard>(core_, std::monostate{}, [](detail::MutexCore& core) -> std::optional<Guard> {
    if (core.locked) return std::nullopt;
    core.locked = true;
    return core.grant();
  });
}

std::optional<Mutex::Guard> Mutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (core_->locked) return std::nullopt;
  core_->locked = true;
  return core_->grant();
}

}  // namespace tirna::platform::async

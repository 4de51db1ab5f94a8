/*
 * Keeps one outcome per flag, written once under the core's mutex: setting the flag and dropping
 * or replacing its setter all go through finish(), where the first call decides and wakes the
 * waiters.
 */
#include "tirna/platform/async/watch.hpp"

namespace tirna::platform::async {

void detail::WatchCore::finish(WatchResult result) {
  std::lock_guard lock(mutex);
  // After set(), the `gone` from the setter's destructor stops here, so the outcome stays `set`.
  if (outcome) return;
  outcome = result;
  while (!waiters.empty()) complete(waiters.pop_front(), {}, result);
}

Task<WatchResult> Watch::wait() const {
  return detail::wait_on<WatchResult>(core_, std::monostate{},
                                      [](detail::WatchCore& core) { return core.outcome; });
}

bool Watch::is_set() const {
  std::lock_guard lock(core_->mutex);
  return core_->outcome == WatchResult::set;
}

WatchSetter& WatchSetter::operator=(WatchSetter&& other) noexcept {
  if (this != &other) {
    if (core_) core_->finish(WatchResult::gone);
    core_ = std::move(other.core_);
  }
  return *this;
}

WatchSetter::~WatchSetter() {
  if (core_) core_->finish(WatchResult::gone);
}

void WatchSetter::set() { core_->finish(WatchResult::set); }

std::pair<WatchSetter, Watch> make_watch() {
  auto core = std::make_shared<detail::WatchCore>();
  return {WatchSetter(core), Watch(core)};
}

}  // namespace tirna::platform::async

#pragma once
// The flags of a call's connections (gathered, connected, lost): raised once from the stack's
// threads, watched by the call's tasks.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::core::calls {

// The setting end, safe to raise from any thread; raising again does nothing. Dropping it unset
// tells every watcher that the flag can no longer rise.
class FlagSetter {
 public:
  explicit FlagSetter(platform::async::WatchSetter setter) : setter_(std::move(setter)) {}
  void raise() {
    std::lock_guard lock(mutex_);
    setter_.set();
  }

 private:
  std::mutex mutex_;
  platform::async::WatchSetter setter_;
};

// "15s", "1.5s", "250ms", "40µs", "7ns": the limit as core-wait-for-1 names it.
std::string compact_duration(std::chrono::nanoseconds limit);

// Succeeds once `flag` is raised; fails with "core-wait-for-1" when `limit` passes first, and with
// "core-wait-for-2" when the flag's setting end is gone (it can no longer rise).
platform::async::Task<common::Result<void>> wait_for(platform::async::Watch flag, std::chrono::nanoseconds limit);

}  // namespace tirna::core::calls

#pragma once
// Helpers shared by the runtime tests.

#include <atomic>
#include <chrono>
#include <thread>

#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::platform::async::testing {

// Long enough that a test never sees it pass unless something is wrong.
inline constexpr auto forever = std::chrono::hours(1);

// Lets other queued tasks run before continuing.
inline Task<void> yield() { co_await sleep(std::chrono::milliseconds(0)); }

// Polls until `condition` holds, giving up after a generous limit; returns whether it held.
template <class Condition>
Task<bool> eventually(Condition condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) co_return true;
    co_await sleep(std::chrono::milliseconds(1));
  }
  co_return condition();
}

}  // namespace tirna::platform::async::testing

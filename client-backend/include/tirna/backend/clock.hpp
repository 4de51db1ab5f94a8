#pragma once
// The monotonic clock the backend reads for every threshold (the 2-second tick, the 20-second
// presence of call participants), injected so that tests set the time instead of sleeping.

#include <chrono>
#include <memory>

#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~MonotonicClock() = default;
  // Thread-safe.
  virtual time_point now() const = 0;
  // Completes once now() has reached `deadline` (at once when it has); a cancelled wait ends with
  // the cancellation.
  virtual platform::async::Task<void> sleep_until(time_point deadline) = 0;
};

// The system's steady clock.
std::shared_ptr<MonotonicClock> steady_monotonic_clock();

}  // namespace tirna::backend

/*
 * Reads monotonic and wall time from the system, and hands out the clock of the current window's
 * context.
 */
#include "tirna/platform/ui/clock.hpp"

#include <ctime>

#include "context.hpp"

namespace tirna::platform::ui {

MonoTime SystemClock::now() const { return std::chrono::steady_clock::now(); }
WallTime SystemClock::wall_now() const { return std::chrono::system_clock::now(); }

// The offset in force at `t` itself, daylight saving included: two hours east of UTC gives 7200.
std::chrono::seconds SystemClock::utc_offset(WallTime t) const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

const Clock& clock() { return *detail::ctx().clock; }

}  // namespace tirna::platform::ui

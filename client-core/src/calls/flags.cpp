/*
 * Waits for a flag with a time limit and turns the outcomes into a Result: success when it is set,
 * one error when time runs out and another when the flag's source is gone. The timeout error shows
 * the limit in a short readable form.
 */
#include "tirna/core/calls/flags.hpp"

#include <cstdio>

#include "tirna/common/message_error.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::calls {

namespace {

// `value` in `unit`s with up to three decimals, trailing zeros dropped.
std::string in_unit(long long value, long long unit, const char* name) {
  const long long whole = value / unit;
  // Cuts off instead of rounding: 1'234'567 ns in milliseconds gives whole 1 and 234'567 * 1000 /
  // 1'000'000 = 234, hence "1.234ms".
  long long thousandths = (value % unit) * 1000 / unit;
  std::string text = std::to_string(whole);
  if (thousandths != 0) {
    char digits[24];
    // The zero padding keeps the place value: 50 thousandths become ".050" and then ".05", not
    // ".5".
    std::snprintf(digits, sizeof digits, ".%03lld", thousandths);
    std::string fraction(digits);
    while (fraction.ends_with('0')) fraction.pop_back();
    text += fraction;
  }
  return text + name;
}

// Further than any call waits: treated as no limit at all.
constexpr auto kNoDeadline = std::chrono::hours(24 * 365);

}  // namespace

// Picks the largest unit the value fills at least once, so 999'999 ns still reads "999.999µs".
// Zero and negative values fall through to plain nanoseconds.
std::string compact_duration(std::chrono::nanoseconds limit) {
  const long long ns = limit.count();
  if (ns >= 1'000'000'000) return in_unit(ns, 1'000'000'000, "s");
  if (ns >= 1'000'000) return in_unit(ns, 1'000'000, "ms");
  if (ns >= 1'000) return in_unit(ns, 1'000, "µs");
  return std::to_string(ns) + "ns";
}

platform::async::Task<common::Result<void>> wait_for(platform::async::Watch flag, std::chrono::nanoseconds limit) {
  using platform::async::WatchResult;
  std::optional<WatchResult> outcome;
  // Such limits get no timer, so a value like nanoseconds::max() is never added to a clock time,
  // where it could overflow.
  if (limit >= kNoDeadline) {
    outcome = co_await flag.wait();
  } else {
    auto timed = co_await platform::async::with_timeout(flag.wait(), std::chrono::duration_cast<platform::async::Duration>(limit));
    if (timed) outcome = *timed;
  }
  if (!outcome) co_return common::fail(common::message_error("core-wait-for-1", {{"timeout", compact_duration(limit)}}));
  if (*outcome == WatchResult::gone) co_return common::fail(common::message_error("core-wait-for-2"));
  co_return common::Result<void>{};
}

}  // namespace tirna::core::calls

#pragma once
// The monotonic clock the video code reads its thresholds from, injectable so tests set time.

#include <chrono>
#include <functional>

namespace tirna::core::video {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

inline Clock steady_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace tirna::core::video

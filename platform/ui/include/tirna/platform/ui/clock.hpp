#pragma once
// The clocks a frame reads: a monotonic clock for thresholds and animations, the wall clock and
// the time zone for dates. A window reads the system's; the headless frame driver sets them.

#include <chrono>

namespace tirna::platform::ui {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;
  virtual WallTime wall_now() const = 0;
  // Offset of local time from UTC at `t` (positive east of Greenwich).
  virtual std::chrono::seconds utc_offset(WallTime t) const = 0;
};

// The computer's clocks and time zone.
class SystemClock final : public Clock {
 public:
  MonoTime now() const override;
  WallTime wall_now() const override;
  std::chrono::seconds utc_offset(WallTime t) const override;
};

// Clocks that move only when told: the frame driver's.
class FixedClock final : public Clock {
 public:
  FixedClock(MonoTime now, WallTime wall, std::chrono::seconds offset) : now_(now), wall_(wall), offset_(offset) {}
  MonoTime now() const override { return now_; }
  WallTime wall_now() const override { return wall_; }
  std::chrono::seconds utc_offset(WallTime) const override { return offset_; }
  void advance(std::chrono::nanoseconds d) {
    now_ += d;
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  }
  void set_wall(WallTime wall) { wall_ = wall; }
  void set_utc_offset(std::chrono::seconds offset) { offset_ = offset; }

 private:
  MonoTime now_;
  WallTime wall_;
  std::chrono::seconds offset_;
};

// The clocks of the frame being drawn.
const Clock& clock();

}  // namespace tirna::platform::ui

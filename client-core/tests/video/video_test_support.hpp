#pragma once
// What the video tests share: a clock they set by hand, the video quality for one test, and
// waiting on an event another thread reports.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "tirna/core/video/clock.hpp"
#include "tirna/core/voice/media_quality.hpp"

namespace tirna::core::video::testing {

class ManualClock {
 public:
  Instant now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }
  Clock clock() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  Instant now_ = Instant() + std::chrono::hours(1);
};

// Sets the process-wide video quality for one test and puts medium back after it.
class QualityScope {
 public:
  explicit QualityScope(voice::MediaQuality quality) { voice::set_video_quality(quality); }
  ~QualityScope() { voice::set_video_quality(voice::MediaQuality::Medium); }
};

// Counts reports from other threads and lets the test wait for a count. Made with make_shared:
// the reporter holds it, so a thread that reports after the test has ended touches no freed state.
class Events : public std::enable_shared_from_this<Events> {
 public:
  void report() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  std::function<void()> reporter() {
    return [self = shared_from_this()] { self->report(); };
  }
  // False when `count` reports did not come within the limit (a failure bound, not a pace).
  bool wait_for(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace tirna::core::video::testing

/*
 * Stands between picture sources and a FrameSender, letting pictures through at the rate and width
 * the current video quality allows. A submitted picture passes frame_due, is scaled and goes to
 * send_frame. The switch, the sink, the last frame's time and the pattern thread count are all
 * guarded by mutex_. The test pattern feeds the same path from its own thread, which starts once
 * the source is on and has a sink, whichever comes last.
 */
#include "tirna/core/video/capture_state.hpp"

#include <system_error>
#include <thread>

#include "tirna/core/video/color_convert.hpp"
#include "tirna/core/video/test_pattern.hpp"

namespace tirna::core::video {
namespace {

SourceSettings current_settings(bool is_screen) { return source_settings(voice::video_quality(), is_screen); }

}  // namespace

CaptureState::CaptureState(bool is_screen, Clock clock) : is_screen_(is_screen), clock_(std::move(clock)) {}

std::shared_ptr<CaptureState> CaptureState::create(Clock clock) {
  return std::make_shared<CaptureState>(false, std::move(clock));
}

std::shared_ptr<CaptureState> CaptureState::create_screen(Clock clock) {
  return std::make_shared<CaptureState>(true, std::move(clock));
}

bool CaptureState::is_on() const {
  std::lock_guard lock(mutex_);
  return on_;
}

bool CaptureState::is_running() const {
  std::lock_guard lock(mutex_);
  return sink_.has_value();
}

int CaptureState::test_pattern_threads() const {
  std::lock_guard lock(mutex_);
  return pattern_threads_;
}

void CaptureState::set_on(bool on) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // Compared with the old on_, so that just a change from off to on starts the pattern. The
    // start itself waits until the lock is released, because start_test_pattern takes mutex_ too.
    start = !on_ && on && test_pattern_ && sink_;
    on_ = on;
  }
  // A pattern thread asleep sees the switch at once rather than after its sleep.
  switched_.notify_all();
  if (start) start_test_pattern();
}

// This starts nothing by itself; the next switch-on or attach_sink does.
void CaptureState::enable_test_pattern() {
  std::lock_guard lock(mutex_);
  test_pattern_ = true;
}

void CaptureState::attach_sink(FrameSender sink) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    sink_.reset();
    sink_.emplace(std::move(sink));
    start = on_ && test_pattern_;
  }
  if (start) start_test_pattern();
}

void CaptureState::stop() {
  // Declared before the lock, so the sender is destroyed after mutex_ is released; its destructor
  // locks the channel and wakes the receiver.
  std::optional<FrameSender> dropped;
  std::lock_guard lock(mutex_);
  dropped = std::move(sink_);
  // A moved-from optional still holds a value; without the reset is_running would stay true.
  sink_.reset();
}

// A true answer also claims the turn: the time is recorded even if the picture then fails to
// convert or finds the channel full.
bool CaptureState::frame_due() {
  const Instant now = clock_();
  std::lock_guard lock(mutex_);
  if (!on_ || !sink_) return false;
  if (last_frame_ && now - *last_frame_ < frame_interval(voice::video_quality(), is_screen_)) return false;
  last_frame_ = now;
  return true;
}

void CaptureState::submit_frame(std::uint32_t width, std::uint32_t height, common::ByteView rgba) {
  if (!frame_due()) return;
  if (auto frame = rgba_to_i420(width, height, rgba, current_settings(is_screen_).max_width)) {
    send_frame(std::move(*frame));
  }
}

void CaptureState::submit_i420(I420Frame frame) {
  if (!frame_due()) return;
  send_frame(scale_i420(std::move(frame), current_settings(is_screen_).max_width));
}

void CaptureState::send_frame(I420Frame frame) {
  std::optional<FrameSender> sink;
  {
    std::lock_guard lock(mutex_);
    // The sender is copied so that offer runs without mutex_. A full channel just loses this
    // picture, while a closed one clears the sink.
    sink = sink_;
  }
  if (!sink || sink->offer(std::move(frame)) != Offer::Closed) return;
  std::lock_guard lock(mutex_);
  sink_.reset();
}

void CaptureState::start_test_pattern() {
  {
    std::lock_guard lock(mutex_);
    // A thread that has not yet seen a quick off-and-on goes on with its pictures: never two.
    if (pattern_threads_ > 0) return;
    // Counted before the thread exists, so a second caller at this moment already sees it.
    ++pattern_threads_;
  }
  try {
    std::thread(test_pattern_loop, weak_from_this()).detach();
  } catch (const std::system_error&) {
    // Without a thread the source simply sends no pictures.
    std::lock_guard lock(mutex_);
    --pattern_threads_;
  }
}

void CaptureState::test_pattern_loop(std::weak_ptr<CaptureState> weak) {
  try {
    run_test_pattern(weak);
  } catch (const std::exception&) {
    // Out of memory for a picture: the pattern stops, and switching on again starts it afresh.
    if (const auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      --self->pattern_threads_;
    }
  }
}

void CaptureState::run_test_pattern(const std::weak_ptr<CaptureState>& weak) {
  for (std::uint64_t i = 0;; ++i) {
    // The thread holds the source only for one turn, so a source nobody else holds ends it.
    const std::shared_ptr<CaptureState> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      // The check and the count change under one lock. A switch-on therefore either is seen here,
      // or finds the count already lowered and starts a new thread.
      if (!self->on_) {
        --self->pattern_threads_;
        return;
      }
    }
    self->submit_i420(self->is_screen_ ? screen_test_frame(i) : camera_test_frame(i));
    const auto pause = std::chrono::milliseconds(1000 / current_settings(self->is_screen_).fps);
    // Declared after self, so the mutex is unlocked before self can release the last reference to
    // the source.
    std::unique_lock lock(self->mutex_);
    self->switched_.wait_for(lock, pause, [&] { return !self->on_; });
  }
}

}  // namespace tirna::core::video

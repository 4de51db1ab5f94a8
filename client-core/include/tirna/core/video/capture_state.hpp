#pragma once
// One local video source of a call (the camera or the screen), shared by the room, the window,
// the capture thread, the test-pattern thread and the encoding thread.
//
// A picture goes through only while the source is on, a media session has attached its frame
// sink and the current video quality's frame rate allows it; it is reduced to the quality's
// width, converted to I420 and offered to the sink without waiting.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/core/video/clock.hpp"
#include "tirna/core/video/frame_channel.hpp"
#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video {

class CaptureState : public std::enable_shared_from_this<CaptureState> {
 public:
  // The camera source and the screen source: off, no sink, no test pattern, no last frame.
  static std::shared_ptr<CaptureState> create(Clock clock = steady_clock());
  static std::shared_ptr<CaptureState> create_screen(Clock clock = steady_clock());

  bool is_on() const;
  bool is_screen() const noexcept { return is_screen_; }
  // True while a sink is attached.
  bool is_running() const;

  // Switching on with the test pattern set and a sink attached starts the pattern.
  void set_on(bool on);
  // Only marks the source; the pattern starts when it is next switched on or given a sink.
  void enable_test_pattern();
  // Replaces any earlier sink; starts the pattern when the source is on and in pattern mode.
  void attach_sink(FrameSender sink);
  // Drops the sink.
  void stop();

  // Whether a picture arriving now goes through; when it does, now becomes the last frame.
  bool frame_due();
  // Entry of the capture threads: RGBA rows without padding.
  void submit_frame(std::uint32_t width, std::uint32_t height, common::ByteView rgba);
  // Entry of the test pattern.
  void submit_i420(I420Frame frame);
  // Offers to the sink; a gone receiver detaches the sink.
  void send_frame(I420Frame frame);

  // How many test-pattern threads are alive; never more than one.
  int test_pattern_threads() const;

  CaptureState(bool is_screen, Clock clock);

 private:
  void start_test_pattern();
  static void test_pattern_loop(std::weak_ptr<CaptureState> weak);
  static void run_test_pattern(const std::weak_ptr<CaptureState>& weak);

  const bool is_screen_;
  const Clock clock_;
  mutable std::mutex mutex_;  // "camera"
  std::condition_variable switched_;
  std::optional<FrameSender> sink_;
  std::optional<Instant> last_frame_;
  bool on_ = false;
  bool test_pattern_ = false;
  int pattern_threads_ = 0;
};

}  // namespace tirna::core::video

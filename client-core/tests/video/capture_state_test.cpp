#include "tirna/core/video/capture_state.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tirna/core/video/test_pattern.hpp"
#include "video_test_support.hpp"

namespace tirna::core::video {
namespace {

using std::chrono::milliseconds;
using testing::ManualClock;
using testing::QualityScope;
using voice::MediaQuality;

common::Bytes grey_rgba(std::uint32_t w, std::uint32_t h) { return common::Bytes(std::size_t{w} * h * 4, 128); }

TEST(FrameInterval, IsTheFrameTimeLessFiveMilliseconds) {
  struct Case {
    MediaQuality quality;
    bool screen;
    int ms;
  };
  const Case cases[] = {{MediaQuality::Low, false, 95},           {MediaQuality::Medium, false, 61},
                        {MediaQuality::High, false, 36},          {MediaQuality::Low, true, 195},
                        {MediaQuality::Medium, true, 95},         {MediaQuality::High, true, 61},
                        {static_cast<MediaQuality>(7), false, 61}};
  for (const auto& c : cases) EXPECT_EQ(frame_interval(c.quality, c.screen), milliseconds(c.ms));
}

TEST(CaptureState, LetsPicturesThroughAtTheQualitysPaceOnlyWhileOnWithASink) {
  QualityScope medium(MediaQuality::Medium);
  ManualClock clock;
  auto source = CaptureState::create(clock.clock());
  source->set_on(true);
  // On, but no media session takes its frames yet.
  EXPECT_FALSE(source->is_running());
  EXPECT_FALSE(source->frame_due());

  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  EXPECT_TRUE(source->is_running());
  EXPECT_TRUE(source->frame_due());
  clock.advance(milliseconds(10));
  EXPECT_FALSE(source->frame_due());
  clock.advance(milliseconds(50));  // 60 ms after the first
  EXPECT_FALSE(source->frame_due());
  clock.advance(milliseconds(1));
  EXPECT_TRUE(source->frame_due());

  source->set_on(false);
  clock.advance(milliseconds(1000));
  EXPECT_FALSE(source->frame_due());
}

TEST(CaptureState, ConvertsASubmittedPictureAtTheQualitysWidthAndOffersItWithoutWaiting) {
  QualityScope low(MediaQuality::Low);
  ManualClock clock;
  auto source = CaptureState::create(clock.clock());
  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  source->set_on(true);

  source->submit_frame(1280, 720, grey_rgba(1280, 720));
  // The slot holds one picture: a second one finds it full and is dropped.
  clock.advance(milliseconds(200));
  source->submit_frame(640, 360, grey_rgba(640, 360));
  const auto frame = frames.receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 320u);
  EXPECT_EQ(frame->height, 180u);

  // A picture that cannot be converted costs nothing and does not stop the next one.
  clock.advance(milliseconds(200));
  source->submit_frame(1280, 720, common::Bytes(10));
  clock.advance(milliseconds(200));
  source->submit_i420(camera_test_frame(0));
  const auto pattern = frames.receive();
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->y, camera_test_frame(0).y);
}

TEST(CaptureState, AGoneEncoderDetachesTheSinkAndStopDropsIt) {
  ManualClock clock;
  auto source = CaptureState::create_screen(clock.clock());
  EXPECT_TRUE(source->is_screen());
  source->set_on(true);
  {
    auto [sink, frames] = make_frame_channel();
    source->attach_sink(std::move(sink));
  }
  EXPECT_TRUE(source->is_running());
  source->submit_i420(screen_test_frame(0));
  EXPECT_FALSE(source->is_running());

  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  source->stop();
  EXPECT_FALSE(source->is_running());
  // With the source's sender gone, the encoder's wait ends.
  EXPECT_FALSE(frames.receive());
}

TEST(TestPattern, PicturesMatchTheirDefinition) {
  const I420Frame camera = camera_test_frame(3);  // offset 12
  ASSERT_EQ(camera.width, 320u);
  ASSERT_EQ(camera.height, 240u);
  EXPECT_EQ(camera.y[0], 200);        // (0 + 12) / 40 = 0
  EXPECT_EQ(camera.y[27], 200);       // 39 / 40 = 0
  EXPECT_EQ(camera.y[28], 60);        // 40 / 40 = 1
  EXPECT_EQ(camera.y[320 + 28], 60);  // every row alike
  EXPECT_EQ(camera.u, common::Bytes(160 * 120, 90));
  EXPECT_EQ(camera.v, common::Bytes(160 * 120, 170));
  EXPECT_EQ(camera_test_frame(80).y, camera_test_frame(0).y);  // 4·80 wraps to 0

  const I420Frame screen = screen_test_frame(10);  // offset 30
  ASSERT_EQ(screen.width, 640u);
  ASSERT_EQ(screen.height, 360u);
  EXPECT_EQ(screen.y[0], 50);
  EXPECT_EQ(screen.y[639], 50);
  EXPECT_EQ(screen.y[30 * 640], 180);
  EXPECT_EQ(screen.u, common::Bytes(320 * 180, 200));
  EXPECT_EQ(screen.v, common::Bytes(320 * 180, 100));
}

// Waits for the source's pattern thread to have ended (a failure bound, not a pace).
bool pattern_ends(CaptureState& source) {
  for (int i = 0; i < 4000 && source.test_pattern_threads() != 0; ++i) std::this_thread::sleep_for(milliseconds(5));
  return source.test_pattern_threads() == 0;
}

TEST(TestPattern, RunsWhileOnWithASinkAndSendsTheMovingStripes) {
  auto source = CaptureState::create();
  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  source->set_on(true);
  source->enable_test_pattern();
  // Enabled while already on: nothing starts until the source is switched again or given a sink.
  EXPECT_EQ(source->test_pattern_threads(), 0);

  source->set_on(false);
  source->set_on(true);
  EXPECT_EQ(source->test_pattern_threads(), 1);
  const auto first = frames.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->y, camera_test_frame(0).y);
  const auto later = frames.receive();
  ASSERT_TRUE(later);
  EXPECT_NE(later->y, first->y);

  source->set_on(false);
  EXPECT_TRUE(pattern_ends(*source));
}

TEST(TestPattern, SwitchingOffAndOnQuicklyNeverLeavesTwoPatternThreads) {
  auto source = CaptureState::create();
  source->enable_test_pattern();
  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  source->set_on(true);
  ASSERT_TRUE(frames.receive());
  // Each switch comes far faster than the pattern's 66 ms sleep.
  int most = 0;
  for (int round = 0; round < 200; ++round) {
    source->set_on(false);
    source->set_on(true);
    most = std::max(most, source->test_pattern_threads());
  }
  EXPECT_EQ(most, 1);
  // The one thread goes on sending.
  EXPECT_TRUE(frames.receive());
  source->set_on(false);
  EXPECT_TRUE(pattern_ends(*source));
  // Switched on again once the thread has ended, a fresh thread starts.
  source->set_on(true);
  EXPECT_EQ(source->test_pattern_threads(), 1);
  source->set_on(false);
  EXPECT_TRUE(pattern_ends(*source));
}

}  // namespace
}  // namespace tirna::core::video

/*
 * Checks the test tone's samples and the loop that paces them. A frame is computed from its number
 * alone, so it can be compared with the sine at any point. The loop runs on a clock that the tests
 * move, so nothing waits in real time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tirna/core/audio/test_tone.hpp"

namespace tirna::core::audio {
namespace {

using namespace std::chrono_literals;

TEST(TestTone, Is440HzAtAmplitude6000WithItsPhaseRunningOn) {
  // Frame 90,000 lies 30 minutes into the tone, where a phase that gathered rounding errors would
  // show.
  for (std::uint64_t n : {0u, 1u, 7u, 1199u, 90'000u}) {
    const auto frame = test_tone_frame(n);
    for (std::size_t j : {0u, 1u, 5u, 109u, 959u}) {
      const double exact = 6000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(960 * n + j) / 48000);
      EXPECT_NEAR(frame[j], std::trunc(exact), 1.0) << "frame " << n << ", sample " << j;
    }
  }
  EXPECT_EQ(test_tone_frame(0)[0], 0);
  EXPECT_EQ(test_tone_frame(1)[0], static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 440 * 960 / 48000)));
}

// Time moves only when the tone sleeps, or when the test makes it jump.
class StepClock final : public ToneClock {
 public:
  time_point now() override { return now_; }
  void sleep_until(time_point when) override {
    sleeps.push_back(when - start);
    // A deadline that has already passed must not turn the time back.
    now_ = std::max(now_, when);
  }
  void jump(std::chrono::milliseconds by) { now_ += by; }

  // Declared before now_, which is initialised from it.
  const time_point start = time_point(std::chrono::seconds(100));
  std::vector<std::chrono::steady_clock::duration> sleeps;

 private:
  time_point now_ = start;
};

TEST(TestTone, MakesAFrameEvery20MsAndCatchesUpWithoutSkipping) {
  StepClock clock;
  std::vector<std::int16_t> first_samples;
  run_test_tone(
      clock, [] { return false; },
      [&](std::span<const std::int16_t, voice::FRAME_SAMPLES> frame) {
        // A frame holds 8.8 cycles, so neighbouring frames differ at this sample and a skipped or
        // repeated one shows.
        first_samples.push_back(frame[1]);
        // After the third frame the machine stalls for 70 ms.
        if (first_samples.size() == 3) clock.jump(70ms);
        return first_samples.size() < 8;
      });
  ASSERT_EQ(first_samples.size(), 8u);
  for (std::size_t n = 0; n < first_samples.size(); ++n) EXPECT_EQ(first_samples[n], test_tone_frame(n)[1]);
  // Frames 3 to 5 were due during the stall (at 60, 80 and 100 ms; now is 110): made at once.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::steady_clock::duration>{20ms, 40ms, 120ms, 140ms}));
}

TEST(TestTone, StopsWhenAskedBeforeTheNextFrame) {
  StepClock clock;
  int sent = 0;
  // The callback returns true each time, so only the stop check can end the loop.
  run_test_tone(
      clock, [&] { return sent == 2; }, [&](std::span<const std::int16_t, voice::FRAME_SAMPLES>) { return ++sent > 0; });
  EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace tirna::core::audio

/*
 * Generates a 440 Hz sine and hands it to a callback one frame every 20 ms, until told to stop or
 * until the callback returns false. Time comes through ToneClock, so the pacing can run on a clock
 * other than the steady one.
 */
#include "tirna/core/audio/test_tone.hpp"

#include <cmath>
#include <numbers>
#include <thread>

namespace tirna::core::audio {
namespace {

constexpr std::chrono::milliseconds kFrameTime{20};

class SteadyToneClock final : public ToneClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

std::array<std::int16_t, voice::FRAME_SAMPLES> test_tone_frame(std::uint64_t n) {
  // 440 / 48000 = 11 / 1200: the phase repeats every 1200 samples, so it is reduced exactly and
  // stays precise however long a call runs.
  std::array<std::int16_t, voice::FRAME_SAMPLES> frame{};
  for (std::size_t j = 0; j < frame.size(); ++j) {
    // Reducing n first keeps the product small, and 1200 whole frames return to the same phase. In
    // frame 0, sample 110 gives 1210, which wraps to step 10.
    const std::uint64_t step = ((voice::FRAME_SAMPLES * (n % 1200) + j) * 11) % 1200;
    const double value = 6000.0 * std::sin(2 * std::numbers::pi * static_cast<double>(step) / 1200.0);
    frame[j] = static_cast<std::int16_t>(value);
  }
  return frame;
}

ToneClock& steady_tone_clock() {
  static SteadyToneClock clock;
  return clock;
}

void run_test_tone(ToneClock& clock, const std::function<bool()>& stopped,
                   const std::function<bool(std::span<const std::int16_t, voice::FRAME_SAMPLES>)>& send) {
  const auto start = clock.now();
  for (std::uint64_t n = 0; !stopped(); ++n) {
    // Each due time is counted from the start, so delays don't add up: frame 50 is due at 1000 ms
    // even if frame 49 was late. A late loop sends without sleeping until it has caught up.
    const auto due = start + n * kFrameTime;
    if (clock.now() < due) clock.sleep_until(due);
    // A stop that arrives during the sleep takes effect after this frame.
    if (!send(test_tone_frame(n))) return;
  }
}

}  // namespace tirna::core::audio

#pragma once
// The test tone of TIRNA_VOICE_TEST_TONE: capture becomes a 440 Hz tone at amplitude 6000, one
// 20 ms frame due every 20 ms from the start (a late frame is made at once, none is skipped),
// its phase running on from frame to frame.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::audio {

// Sample j of frame n: 6000 × sin(2π × 440 × (960 n + j) / 48000), truncated toward zero.
std::array<std::int16_t, voice::FRAME_SAMPLES> test_tone_frame(std::uint64_t n);

class ToneClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~ToneClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point when) = 0;
};

// The steady clock and a real sleep.
ToneClock& steady_tone_clock();

// Makes frames until `stopped` says so (asked before each frame) or `send` refuses one (the
// frame queue closed).
void run_test_tone(ToneClock& clock, const std::function<bool()>& stopped,
                   const std::function<bool(std::span<const std::int16_t, voice::FRAME_SAMPLES>)>& send);

}  // namespace tirna::core::audio

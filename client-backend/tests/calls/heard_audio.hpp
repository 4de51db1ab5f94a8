#pragma once
// What one participant's speaker would play, as the room's mixer hands it over, and the
// measures the call tests take of it: the strongest frequency near the test tone by a Goertzel
// filter, and the level.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::backend::testing {

// The test tone: 440 Hz at amplitude 6000.
inline constexpr double kToneHz = 440.0;
inline constexpr double kToneRms = 6000.0 / 1.4142135623730951;
inline constexpr std::size_t kHalfSecond = 24000;  // samples at 48 kHz

class HeardAudio {
 public:
  // The playback tap of a call setup.
  std::function<void(common::ByteView)> tap();

  // The samples played so far.
  std::size_t played() const;
  // Waits until at least `at_least` samples were played and `done` holds for the last `window`
  // (checked after every frame); false when `limit` passes first.
  bool wait_for(std::size_t window, const std::function<bool(const std::vector<std::int16_t>&)>& done,
                std::size_t at_least = 0, std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  void add(common::ByteView frame);

  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::vector<std::int16_t> samples_;
};

// The frequency in 420..460 Hz (steps of 0.25 Hz) with the most power.
double strongest_frequency(const std::vector<std::int16_t>& samples);
double rms(const std::vector<std::int16_t>& samples);
// The level against the sent tone's, in dB.
double tone_level_db(const std::vector<std::int16_t>& samples);
// Holds the tone: within 2 Hz and 3 dB.
bool holds_tone(const std::vector<std::int16_t>& samples);

}  // namespace tirna::backend::testing

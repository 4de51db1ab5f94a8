/*
 * Formats a sample count as minutes and two-digit seconds, rounding a part second up: 61.2 seconds
 * of samples read as 1:02.
 */
#include "tirna/core/voice/duration_label.hpp"

#include <string>

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::voice {

std::string voice_duration_label(std::uint64_t samples) {
  const std::uint64_t rate = SAMPLE_RATE;
  const std::uint64_t seconds = samples / rate + (samples % rate != 0 ? 1 : 0);
  const std::uint64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

}  // namespace tirna::core::voice

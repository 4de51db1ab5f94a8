/*
 * Turns the samples pending for each user into one block of 16-bit little-endian PCM, scaled by
 * the listener's gain for that user. It also measures the loudness of a block and passes on the
 * sframe clock.
 */
#include "tirna/core/audio/mixing.hpp"

#include <algorithm>
#include <cmath>

#include "tirna/crypto/sframe.hpp"

namespace tirna::core::audio {

// The swap empties the pending audio before the deafened check, so sound that arrives while
// deafened is thrown away instead of piling up.
std::optional<common::Bytes> mix_frame(PendingAudio& pending, const PlaybackControls& controls) {
  PendingAudio taken;
  taken.swap(pending);
  if (taken.empty() || controls.deafened->load()) return std::nullopt;
  // The longest block sets the length; shorter ones add nothing to the tail.
  std::size_t length = 0;
  for (const auto& [user, samples] : taken) length = std::max(length, samples.size());
  std::vector<float> sum(length, 0.0f);
  for (const auto& [user, samples] : taken) {
    const float gain = peer_gain(*controls.gains, user);
    for (std::size_t i = 0; i < samples.size(); ++i) sum[i] += static_cast<float>(samples[i]) * gain;
  }
  common::Bytes mixed(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    // Clamping comes before the cast because the sum can leave the 16-bit range: 30000 + 10000
    // becomes 32767, written as FF 7F.
    const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(std::round(sum[i]), -32768.0f, 32767.0f)));
    mixed[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    mixed[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return mixed;
}

float rms_level(std::span<const std::int16_t> samples) noexcept {
  if (samples.empty()) return 0;
  double squares = 0;
  for (std::int16_t s : samples) squares += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(squares / static_cast<double>(samples.size())));
}

std::uint64_t now_ms() { return crypto::sframe::now_ms(); }

}  // namespace tirna::core::audio

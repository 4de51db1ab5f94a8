#pragma once
// The mixing step shared by both call kinds, every 20 ms: every participant's waiting audio,
// weighted by its gain, into one playback frame; and two helpers of the receive loops.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/playback_controls.hpp"

namespace tirna::core::audio {

using PendingAudio = std::unordered_map<common::Uuid, std::vector<std::int16_t>>;

// Takes every entry out of `pending`. Nothing (not a frame of silence) when none waited or
// while deafened; otherwise as long as the longest buffer, each position the sum of the
// participants' samples times their gains, rounded half away from zero and clamped to 16 bits,
// as little-endian bytes.
std::optional<common::Bytes> mix_frame(PendingAudio& pending, const PlaybackControls& controls);

// The root mean square of the samples in sample units, 0 for none.
float rms_level(std::span<const std::int16_t> samples) noexcept;

// Whole milliseconds since a process-wide start instant on the monotonic clock: the time the
// SFrame key ring is given, the same clock it installs keys by.
std::uint64_t now_ms();

}  // namespace tirna::core::audio

#pragma once
// The process-wide low / medium / high setting for call voice and for camera and screen video.
// Written by the window thread, read by the send loops without a lock; a reader may see the
// old value for one more frame.

#include <array>
#include <cstdint>

namespace tirna::core::voice {

enum class MediaQuality : std::uint8_t { Low = 0, Medium = 1, High = 2 };

// Opus bitrate in bit/s for each voice quality, indexed by its byte value.
inline constexpr std::array<std::int32_t, 3> VOICE_BITRATES = {24000, 32000, 64000};

// 0 is low, 2 is high, every other byte is medium.
constexpr MediaQuality media_quality_from_byte(std::uint8_t value) {
  switch (value) {
    case 0:
      return MediaQuality::Low;
    case 2:
      return MediaQuality::High;
    default:
      return MediaQuality::Medium;
  }
}

// A value cast from an out-of-range byte counts as medium here too.
constexpr std::int32_t voice_bitrate(MediaQuality quality) {
  return VOICE_BITRATES[static_cast<std::uint8_t>(media_quality_from_byte(static_cast<std::uint8_t>(quality)))];
}

// Both start at medium when the process starts.
MediaQuality audio_quality();
MediaQuality video_quality();
void set_audio_quality(MediaQuality quality);
void set_video_quality(MediaQuality quality);

}  // namespace tirna::core::voice

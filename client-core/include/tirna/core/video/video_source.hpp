#pragma once
// What the local video sources share: the source kinds, the raw picture they hand to the encoder,
// and the size, rate and bitrate each video quality gives a source.

#include <chrono>
#include <cstdint>

#include "tirna/common/bytes.hpp"
#include "tirna/core/voice/media_quality.hpp"

namespace tirna::core::video {

// The byte that names a source in SFrame sender ids and in the remote picture map.
enum class VideoSourceKind : std::uint8_t { Screen = 1, Camera = 2 };

// Planes packed without row padding; width and height are even, U and V are width/2 × height/2.
struct I420Frame {
  common::Bytes y;
  common::Bytes u;
  common::Bytes v;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SourceSettings {
  std::uint32_t max_width;
  std::uint32_t fps;
  std::uint32_t bitrate;  // bit/s
};

constexpr SourceSettings source_settings(voice::MediaQuality quality, bool is_screen) {
  constexpr SourceSettings camera[] = {{320, 10, 250000}, {640, 15, 600000}, {1280, 24, 1500000}};
  constexpr SourceSettings screen[] = {{960, 5, 500000}, {1280, 10, 1200000}, {1920, 15, 2500000}};
  const auto index = static_cast<std::uint8_t>(voice::media_quality_from_byte(static_cast<std::uint8_t>(quality)));
  return is_screen ? screen[index] : camera[index];
}

// The least time between two pictures a source lets through: 1000 / fps ms (rounded down) less 5,
// so a picture arriving a little early for its slot still goes.
constexpr std::chrono::milliseconds frame_interval(voice::MediaQuality quality, bool is_screen) {
  return std::chrono::milliseconds(1000 / source_settings(quality, is_screen).fps - 5);
}

}  // namespace tirna::core::video

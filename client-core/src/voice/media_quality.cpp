#include "tirna/core/voice/media_quality.hpp"

#include <atomic>

namespace tirna::core::voice {
namespace {

// Relaxed single-byte atomics: a plain byte load or store, without a data race.
std::atomic<std::uint8_t> audio_cell{static_cast<std::uint8_t>(MediaQuality::Medium)};
std::atomic<std::uint8_t> video_cell{static_cast<std::uint8_t>(MediaQuality::Medium)};

}  // namespace

MediaQuality audio_quality() { return media_quality_from_byte(audio_cell.load(std::memory_order_relaxed)); }

MediaQuality video_quality() { return media_quality_from_byte(video_cell.load(std::memory_order_relaxed)); }

void set_audio_quality(MediaQuality quality) {
  audio_cell.store(static_cast<std::uint8_t>(quality), std::memory_order_relaxed);
}

void set_video_quality(MediaQuality quality) {
  video_cell.store(static_cast<std::uint8_t>(quality), std::memory_order_relaxed);
}

}  // namespace tirna::core::voice

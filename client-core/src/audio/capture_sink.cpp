/*
 * Cuts device blocks of any length into whole frames for the capture thread, and turns a frame
 * into little-endian bytes.
 */
#include "tirna/core/audio/capture_sink.hpp"

#include <algorithm>

namespace tirna::core::audio {

void CaptureSink::push(std::span<const std::int16_t> samples) noexcept {
  while (!samples.empty()) {
    const std::size_t take = std::min(samples.size(), buffer_.size() - filled_);
    std::copy_n(samples.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += take;
    samples = samples.subspan(take);
    // A partial frame stays in the buffer for the next push: with room for 100 samples, a block of
    // 150 completes a frame and leaves 50.
    if (filled_ < buffer_.size()) break;
    filled_ = 0;
    if (frames_->frames.push_all(buffer_)) {
      frames_->signal.wake.release();
    } else {
      // The frame is given up and counted instead of waited for.
      frames_->dropped_frames.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

common::Bytes frame_bytes(std::span<const std::int16_t, voice::FRAME_SAMPLES> frame) {
  common::Bytes bytes(voice::FRAME_BYTES);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const auto value = static_cast<std::uint16_t>(frame[i]);
    // Low byte first: -2 (0xFFFE) is stored as FE FF.
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

}  // namespace tirna::core::audio

#pragma once
// The microphone's side of a call: samples from whichever stream feeds the sink are cut into
// 20 ms frames of 960 samples; each full frame goes into a fixed ring that the capture thread
// empties onto the call's frame queue. The sink runs inside device callbacks: it neither
// blocks nor allocates, and a frame that finds the ring full is dropped and counted.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <span>

#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/platform/audio/communications_stream.hpp"
#include "tirna/platform/audio/sample_ring.hpp"

namespace tirna::core::audio {

// Wakes a call's audio thread: for work, and once for its stop.
struct ThreadSignal {
  std::counting_semaphore<> wake{0};
  std::atomic<bool> stop{false};
};

// Shared by a sink and the capture thread that takes its frames.
struct CaptureFrames {
  // Half a second of frames waiting for the capture thread.
  platform::audio::SampleRing frames{voice::FRAME_SAMPLES * 25};
  std::atomic<std::size_t> dropped_frames{0};
  ThreadSignal signal;  // released once per frame
};

class CaptureSink final : public platform::audio::SampleSink {
 public:
  explicit CaptureSink(std::shared_ptr<CaptureFrames> frames) : frames_(std::move(frames)) {}

  void push(std::span<const std::int16_t> samples) noexcept override;

 private:
  std::shared_ptr<CaptureFrames> frames_;
  std::array<std::int16_t, voice::FRAME_SAMPLES> buffer_{};
  std::size_t filled_ = 0;
};

// A frame as the encoder takes it: 1920 bytes, each sample little-endian.
common::Bytes frame_bytes(std::span<const std::int16_t, voice::FRAME_SAMPLES> frame);

}  // namespace tirna::core::audio

#pragma once
// The data callbacks of the plain device streams. They run on the device library's thread and
// neither block nor allocate: every buffer is sized when the stream is built, and a device
// buffer larger than that is converted in pieces.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tirna/core/audio/playback_queue.hpp"
#include "tirna/core/audio/resampler.hpp"
#include "tirna/core/audio/streams.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::core::audio {

// The most device frames converted in one piece.
inline constexpr std::size_t CALLBACK_CHUNK_FRAMES = 4096;

// Device buffer to mono, then to 48 kHz when the device runs at another rate, then to the sink.
class CaptureCallback final : public platform::audio::InputHandler {
 public:
  CaptureCallback(platform::audio::StreamConfig config, InputCallback sink);

  void on_input(const void* samples, std::size_t frames) noexcept override;
  void on_error(std::string_view message) noexcept override;

 private:
  platform::audio::StreamConfig config_;
  InputCallback sink_;
  Resampler resampler_;
  std::vector<std::int16_t> mono_;
  std::vector<std::int16_t> resampled_;
};

// Takes from the playback queue only what the device buffer needs (the queue keeps the rest
// within its bound), converts it to the device rate, writes the buffer, and hands what it
// played, silence included, to the host's echo reference at 48 kHz.
class PlaybackCallback final : public platform::audio::OutputHandler {
 public:
  // `reference` is null when another playback stream feeds it already.
  PlaybackCallback(platform::audio::StreamConfig config, PlaybackReceiver queue,
                   platform::audio::EchoReference* reference);
  ~PlaybackCallback() override;

  void on_output(void* samples, std::size_t frames) noexcept override;
  void on_error(std::string_view message) noexcept override;

 private:
  static constexpr std::size_t kPull = 480;

  void top_up(std::size_t frames) noexcept;
  void feed_reference(std::size_t played, std::size_t silent) noexcept;
  void push_reference(std::span<const std::int16_t> samples) noexcept;

  platform::audio::StreamConfig config_;
  PlaybackReceiver queue_;
  platform::audio::EchoReference* reference_;
  Resampler to_device_;
  Resampler to_reference_;
  std::vector<std::int16_t> pulled_;
  std::vector<std::int16_t> ready_;  // at the device rate, the next ready_count_ to play first
  std::size_t ready_count_ = 0;
  std::vector<std::int16_t> silence_;
  std::vector<std::int16_t> reference_scratch_;
};

}  // namespace tirna::core::audio

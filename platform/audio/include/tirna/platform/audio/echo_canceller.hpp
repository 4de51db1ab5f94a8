#pragma once
// Acoustic echo cancellation of webrtc-audio-processing on 48 kHz mono 16-bit audio in 10 ms
// blocks: the far end (what the speaker plays) goes in through analyze_far_end, the microphone's
// blocks come out of process with the echo of that far end removed. Used by one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "tirna/common/error.hpp"

namespace tirna::platform::audio {

class EchoCanceller {
 public:
  static constexpr int kRate = 48000;
  static constexpr std::size_t kBlockSamples = 480;  // 10 ms

  // The canceller with its extended filter and its own delay estimate, so that it follows a
  // device whose reported latency is off.
  static common::Result<EchoCanceller> create();

  EchoCanceller(EchoCanceller&&) noexcept;
  EchoCanceller& operator=(EchoCanceller&&) noexcept;
  ~EchoCanceller();

  void analyze_far_end(std::span<const std::int16_t, kBlockSamples> block) noexcept;
  // Removes the echo from `block` in place. `delay_ms` is the time from a far-end block being
  // analysed to its echo reaching process.
  common::Result<void> process(std::span<std::int16_t, kBlockSamples> block, int delay_ms);
  bool enabled() const noexcept;

 private:
  struct Impl;
  explicit EchoCanceller(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirna::platform::audio

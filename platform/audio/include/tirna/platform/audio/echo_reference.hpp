#pragma once
// The far end of echo cancellation: what the playback stream plays, as 48 kHz mono 16-bit
// samples in the order the device plays them (silence included), handed to the echo canceller
// of a running capture. One playback stream feeds it and one capture reads it at a time; the
// playback side pushes from its device callback and never waits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tirna/platform/audio/sample_ring.hpp"

namespace tirna::platform::audio {

class EchoReference {
 public:
  // One second of far-end audio.
  static constexpr std::size_t kCapacity = 48000;

  EchoReference() : samples_(kCapacity) {}
  EchoReference(const EchoReference&) = delete;
  EchoReference& operator=(const EchoReference&) = delete;

  // Playback side. False when another playback stream feeds it already.
  bool claim_feed() noexcept;
  void release_feed() noexcept;
  // Dropped while no capture reads, and beyond the room left when the capture falls behind.
  void push(std::span<const std::int16_t> samples) noexcept;
  // Seconds from a pushed sample to the device playing it.
  void set_output_latency(double seconds) noexcept;

  // Capture side. False when another capture reads it already; a new reader starts from now.
  bool attach_reader() noexcept;
  void detach_reader() noexcept;
  std::size_t pop(std::span<std::int16_t> out) noexcept { return samples_.pop(out); }
  std::size_t skip(std::size_t count) noexcept { return samples_.skip(count); }
  std::size_t available() const noexcept { return samples_.available(); }
  // 0 while no playback stream feeds it.
  double output_latency() const noexcept;

 private:
  SampleRing samples_;
  std::atomic<bool> fed_{false};
  std::atomic<bool> read_{false};
  std::atomic<double> output_latency_{0};
};

}  // namespace tirna::platform::audio

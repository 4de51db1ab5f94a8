#pragma once
// A call's voice over a simulated network path, for the receive path's tests and benchmark. The
// sender encodes in 20 ms frames and numbers its packets as a call does (from random numbers, so
// they wrap); the path delays each packet by a base delay and a random jitter, so that packets
// overtake each other once the jitter exceeds 20 ms, loses a given share of them at random places,
// and may stall: what is sent during a stall arrives at its end, at once. The listener ticks every
// 20 ms, as the mixer does, and takes one frame per tick. Deterministic for a seed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "tirna/core/audio/voice_playout.hpp"
#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::testing {

using VoiceClock = audio::VoicePlayout::Clock;
using std::chrono::milliseconds;

struct VoicePath {
  milliseconds base{5};
  milliseconds jitter{0};  // added to each packet: uniform in [0, jitter]
  double loss = 0;         // the share of packets lost, exactly
  // Packets sent in [stall_at, stall_at + stall) arrive at its end together.
  milliseconds stall_at{0};
  milliseconds stall{0};
  std::uint32_t seed = 1;
};

struct Arrival {
  audio::VoicePacket packet;
  VoiceClock::time_point at;
};

// The packets of `frames` frames of `samples` (cycled), the first sent at `start`, in the order
// they arrive. The encoder expects the loss a call's encoder expects.
inline std::vector<Arrival> send_over(const VoicePath& path, std::span<const std::int16_t> samples,
                                      std::size_t frames, VoiceClock::time_point start,
                                      int expected_loss_percent) {
  auto encoder = voice::new_opus_encoder(expected_loss_percent);
  if (!encoder) throw std::runtime_error(encoder.error().text());
  std::mt19937 random(path.seed);
  std::vector<bool> lost(frames, false);
  std::fill_n(lost.begin(), static_cast<std::size_t>(path.loss * static_cast<double>(frames) + 0.5), true);
  std::shuffle(lost.begin(), lost.end(), random);
  std::uniform_int_distribution<std::int64_t> jitter(0, std::chrono::microseconds(path.jitter).count());
  auto sequence = static_cast<std::uint16_t>(random());
  auto timestamp = static_cast<std::uint32_t>(random());

  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i < frames; ++i, ++sequence, timestamp += voice::FRAME_SAMPLES) {
    std::vector<std::int16_t> frame(voice::FRAME_SAMPLES);
    for (std::size_t s = 0; s < frame.size(); ++s) frame[s] = samples[(i * frame.size() + s) % samples.size()];
    auto payload = voice::encode(*encoder, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() * 2});
    if (!payload) throw std::runtime_error(payload.error().text());
    if (lost[i]) continue;
    const auto sent = milliseconds(20) * static_cast<int>(i);
    auto at = start + sent + path.base + std::chrono::microseconds(jitter(random));
    if (sent >= path.stall_at && sent < path.stall_at + path.stall) {
      at = std::max(at, start + path.stall_at + path.stall + path.base);
    }
    arrivals.push_back({{sequence, timestamp, std::move(*payload)}, at});
  }
  std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
  return arrivals;
}

// What `ticks` ticks from `first_tick` on took, each after the packets that arrived before it
// were handed over: a frame, or none.
inline std::vector<std::optional<std::vector<std::int16_t>>> play_out(audio::VoicePlayout& playout,
                                                                      std::span<const Arrival> arrivals,
                                                                      VoiceClock::time_point first_tick,
                                                                      std::size_t ticks) {
  std::vector<std::optional<std::vector<std::int16_t>>> taken;
  std::size_t next = 0;
  for (std::size_t i = 0; i < ticks; ++i) {
    const auto now = first_tick + milliseconds(20) * static_cast<int>(i);
    for (; next < arrivals.size() && arrivals[next].at <= now; ++next) playout.push(arrivals[next].packet, arrivals[next].at);
    taken.push_back(playout.pull(now));
  }
  return taken;
}

}  // namespace tirna::core::testing

#pragma once
// Signals, measurements and file helpers shared by the voice tests.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/core/voice/packet_list.hpp"

namespace tirna::core::voice::test {

inline std::vector<std::int16_t> tone(std::size_t count, double hz, double amplitude) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / SAMPLE_RATE)));
  }
  return samples;
}

// A voiced signal shaped like speech: a glottal pulse train with a wandering pitch through three
// formant resonators that glide between vowels, in syllables of 200 ms with short pauses, and
// a little breath noise. Deterministic.
inline std::vector<std::int16_t> speech_like(std::size_t count) {
  struct Vowel {
    double f1, f2, f3;
  };
  constexpr Vowel vowels[] = {{700, 1220, 2600}, {300, 2300, 3000}, {530, 1840, 2480}, {300, 870, 2240}};
  constexpr double syllable = 0.2;
  std::uint32_t noise_state = 12345;
  auto noise = [&] {
    noise_state = noise_state * 1664525u + 1013904223u;
    return static_cast<double>(noise_state >> 8) / (1u << 24) - 0.5;
  };
  struct Resonator {
    double y1 = 0, y2 = 0;
    double run(double x, double hz, double bandwidth) {
      const double r = std::exp(-std::numbers::pi * bandwidth / SAMPLE_RATE);
      const double a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / SAMPLE_RATE);
      const double a2 = -r * r;
      const double y = (1 - r) * x + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      return y;
    }
  } formant[3];
  std::vector<double> signal(count);
  double phase = 0;
  double peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * 1.3 * t);
    phase += pitch / SAMPLE_RATE;
    const double pulse = phase >= 1 ? (phase -= 1, 1.0) : 0.0;
    const double position = std::fmod(t, syllable) / syllable;
    const std::size_t index = static_cast<std::size_t>(t / syllable);
    const Vowel& from = vowels[index % 4];
    const Vowel& to = vowels[(index + 1) % 4];
    const double glide = position * position;
    const double envelope = position < 0.85 ? std::sin(std::numbers::pi * position / 0.85) : 0.0;
    const double excitation = envelope * pulse + 0.02 * noise();
    double y = 0;
    y += formant[0].run(excitation, from.f1 + (to.f1 - from.f1) * glide, 90);
    y += 0.6 * formant[1].run(excitation, from.f2 + (to.f2 - from.f2) * glide, 110);
    y += 0.3 * formant[2].run(excitation, from.f3 + (to.f3 - from.f3) * glide, 150);
    signal[i] = y;
    peak = std::max(peak, std::abs(y));
  }
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(std::lround(signal[i] / peak * 12000));
  return samples;
}

// Signal-to-noise ratio in dB of `decoded` against `reference`, over their common length.
inline double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
    const double r = reference[i];
    signal += r * r;
    noise += (r - decoded[i]) * (r - decoded[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

inline common::Bytes pcm_bytes(std::span<const std::int16_t> samples) {
  common::Bytes bytes;
  for (const std::int16_t s : samples) {
    bytes.push_back(static_cast<std::uint8_t>(s));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return bytes;
}

inline common::Bytes text(std::string_view s) { return common::Bytes(s.begin(), s.end()); }

inline std::vector<common::Bytes> frames_of(const OpusPackets& packets) {
  std::vector<common::Bytes> frames;
  for (std::size_t i = 0; i < packets.frames.size(); ++i) frames.emplace_back(packets.frames[i].begin(), packets.frames[i].end());
  return frames;
}

inline common::Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(TIRNA_VOICE_TEST_DATA) / name, std::ios::binary);
  return common::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tirna::core::voice::test

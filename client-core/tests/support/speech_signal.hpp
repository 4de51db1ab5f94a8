#pragma once
// A deterministic signal shaped like speech, for the tests of the voice and of its receive path.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::testing {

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
      const double r = std::exp(-std::numbers::pi * bandwidth / voice::SAMPLE_RATE);
      const double a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / voice::SAMPLE_RATE);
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
    const double t = static_cast<double>(i) / voice::SAMPLE_RATE;
    const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * 1.3 * t);
    phase += pitch / voice::SAMPLE_RATE;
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

}  // namespace tirna::core::testing

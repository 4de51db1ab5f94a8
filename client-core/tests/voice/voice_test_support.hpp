/*
 * Makes input for the voice tests and measures what comes out of them. Samples become the byte
 * form that the encoder takes, decoded samples are scored against their source, and packet lists
 * are copied into plain byte vectors that compare frame by frame. The helpers share no state, so
 * their order of use is free.
 */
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
#include "speech_signal.hpp"

namespace tirna::core::voice::test {

inline std::vector<std::int16_t> tone(std::size_t count, double hz, double amplitude) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The peak is in sample units, so `amplitude` has to stay within 32767 to fit 16 bits.
    samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / SAMPLE_RATE)));
  }
  return samples;
}

using core::testing::speech_like;

// Signal-to-noise ratio in dB of `decoded` against `reference`, over their common length.
inline double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
    const double r = reference[i];
    signal += r * r;
    noise += (r - decoded[i]) * (r - decoded[i]);
  }
  // The floor of 1 keeps an exact match finite: a signal energy of 1,000,000 then gives 60 dB.
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

inline common::Bytes pcm_bytes(std::span<const std::int16_t> samples) {
  common::Bytes bytes;
  for (const std::int16_t s : samples) {
    // Low byte first: -2 is 0xFFFE and goes out as FE FF.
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
  // A file that cannot be opened gives empty bytes, not an error.
  std::ifstream in(std::filesystem::path(TIRNA_VOICE_TEST_DATA) / name, std::ios::binary);
  return common::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tirna::core::voice::test

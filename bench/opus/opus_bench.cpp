// Voice coding of 60 s of sound, as a multiple of real time (the "realtime" counter), beside bare
// libopus calls with the same settings and buffers made once: the floor that our framing, the
// per-frame quality check and the packet vectors add to. The whole-note cases add the WebM
// writer and reader.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/core/voice/voice_note.hpp"

namespace {

using tirna::common::Bytes;
namespace voice = tirna::core::voice;

constexpr double kSeconds = 60;
// Fifty frames to the second, 20 ms each: 3000 in all.
constexpr std::size_t kFrames = static_cast<std::size_t>(kSeconds) * 50;

// The inputs are built once, before the first timed iteration.

// A voiced, speech-paced signal: harmonics of a wandering pitch in 200 ms syllables, with noise.
const std::vector<std::int16_t>& sound() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> out(kFrames * voice::FRAME_SAMPLES);
    std::uint32_t noise = 1;
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / voice::SAMPLE_RATE;
      // The phase counts cycles and adds up the momentary pitch, which swings between 110 and 170
      // Hz. Summing it keeps the wave continuous while the pitch moves.
      phase += (140 + 30 * std::sin(2 * std::numbers::pi * 1.3 * t)) / voice::SAMPLE_RATE;
      // The sine is positive for the first 170 ms of each 200 ms, with its peak at 85 ms. It then
      // turns negative and is clamped to zero, leaving a 30 ms gap between syllables.
      const double envelope = std::max(0.0, std::sin(std::numbers::pi * std::fmod(t, 0.2) / 0.17));
      double value = 0;
      for (int h = 1; h <= 12; ++h) value += std::sin(2 * std::numbers::pi * h * phase) / h;
      // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same noise in every
      // run.
      noise = noise * 1664525u + 1013904223u;
      // The top byte less 128 gives noise from -128 to 127, present in the gaps too. The harmonics
      // sum to at most about 3.1, so the peak stays near 12500 and fits 16 bits.
      out[i] = static_cast<std::int16_t>(4000 * envelope * value + static_cast<double>(noise >> 24) - 128);
    }
    return out;
  }();
  return samples;
}

const std::vector<Bytes>& frames() {
  static const std::vector<Bytes> bytes = [] {
    std::vector<Bytes> out;
    for (std::size_t f = 0; f < kFrames; ++f) {
      Bytes frame;
      for (std::size_t i = 0; i < voice::FRAME_SAMPLES; ++i) {
        // Samples become bytes with the low one first: -2 is 0xFFFE and is stored as FE, FF.
        const auto s = static_cast<std::uint16_t>(sound()[f * voice::FRAME_SAMPLES + i]);
        frame.push_back(static_cast<std::uint8_t>(s));
        frame.push_back(static_cast<std::uint8_t>(s >> 8));
      }
      out.push_back(std::move(frame));
    }
    return out;
  }();
  return bytes;
}

const std::vector<Bytes>& packets() {
  static const std::vector<Bytes> out = [] {
    auto encoder = voice::new_opus_encoder();
    std::vector<Bytes> list;
    // One encoder takes all frames in order, since Opus carries state from frame to frame; the
    // decoders must see the packets in this same order.
    for (const auto& frame : frames()) list.push_back(*voice::encode(*encoder, frame));
    return list;
  }();
  return out;
}

void set_realtime(benchmark::State& state) {
  // Called after the loop, when the iteration count is final. The library divides the value by the
  // measured time: 10 iterations in 2 s give 600 / 2 = 300 times real time.
  state.counters["realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_VoiceEncode(benchmark::State& state) {
  // Forces the shared input to be built here; otherwise the first iteration would pay for it.
  benchmark::DoNotOptimize(frames());
  for (auto _ : state) {
    // A fresh encoder for each pass makes every iteration start from the same state. Its creation
    // is timed, as it is in the raw case.
    auto encoder = voice::new_opus_encoder();
    for (const auto& frame : frames()) benchmark::DoNotOptimize(voice::encode(*encoder, frame));
  }
  set_realtime(state);
}

void BM_RawOpusEncode(benchmark::State& state) {
  unsigned char packet[voice::MAX_PACKET_BYTES];
  benchmark::DoNotOptimize(sound());
  for (auto _ : state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(voice::SAMPLE_RATE, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    // At 32000 bits per second, a 20 ms frame averages about 80 bytes.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(32000));
    for (std::size_t f = 0; f < kFrames; ++f) {
      benchmark::DoNotOptimize(opus_encode(encoder, sound().data() + f * voice::FRAME_SAMPLES,
                                           static_cast<int>(voice::FRAME_SAMPLES), packet, sizeof packet));
    }
    opus_encoder_destroy(encoder);
  }
  set_realtime(state);
}

void BM_VoiceDecode(benchmark::State& state) {
  benchmark::DoNotOptimize(packets());
  for (auto _ : state) {
    auto decoder = voice::new_opus_decoder();
    for (const auto& packet : packets()) benchmark::DoNotOptimize(voice::decode_opus_frame(*decoder, packet));
  }
  set_realtime(state);
}

void BM_RawOpusDecode(benchmark::State& state) {
  // The capacity passed to the decoder is counted in samples, which for mono equals the vector's
  // size. The buffer is reused, so no allocation for output is timed.
  std::vector<opus_int16> pcm(voice::MAX_DECODED_SAMPLES);
  benchmark::DoNotOptimize(packets());
  for (auto _ : state) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(voice::SAMPLE_RATE, 1, &error);
    for (const auto& packet : packets()) {
      benchmark::DoNotOptimize(opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(),
                                           static_cast<int>(pcm.size()), 0));
    }
    opus_decoder_destroy(decoder);
  }
  set_realtime(state);
}

void BM_EncodeVoiceMessage(benchmark::State& state) {
  benchmark::DoNotOptimize(sound());
  for (auto _ : state) benchmark::DoNotOptimize(voice::encode_voice_message(sound()));
  set_realtime(state);
}

void BM_DecodeVoice(benchmark::State& state) {
  // The note is encoded once outside the loop, so only reading and decoding it are timed.
  const Bytes note = *voice::encode_voice_message(sound());
  for (auto _ : state) benchmark::DoNotOptimize(voice::decode_voice(note));
  set_realtime(state);
}

// Benchmarks run in the order of registration, which puts each codec case directly before its raw
// counterpart in the report.
BENCHMARK(BM_VoiceEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpusEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpusDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeVoiceMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeVoice)->Unit(benchmark::kMillisecond);

}  // namespace

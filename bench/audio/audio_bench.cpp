// One 20 ms frame of a call, both ways: a stereo float device buffer turned into the call's mono
// frame, echo-cancelled in its two 10 ms blocks against the far end, Opus-encoded and sealed
// with SFrame; then opened, decoded and mixed into the playback frame. Beside it the floor: the
// libopus encode and decode of the same frame alone, with buffers made once.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "tirna/core/audio/capture_sink.hpp"
#include "tirna/core/audio/conversion.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/platform/audio/echo_canceller.hpp"

namespace {

using tirna::common::Bytes;
namespace audio = tirna::core::audio;
namespace voice = tirna::core::voice;
namespace sframe = tirna::crypto::sframe;
using tirna::platform::audio::EchoCanceller;

constexpr std::size_t kFrame = voice::FRAME_SAMPLES;
constexpr std::size_t kBlock = EchoCanceller::kBlockSamples;
constexpr int kFrames = 50;  // one second of speech-like sound, cycled

// Voiced harmonics in syllables with a little noise, as the microphone hears speech.
std::vector<float> speech(std::size_t count) {
  std::vector<float> out(count);
  std::uint32_t noise = 1;
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 48000;
    phase += (140 + 30 * std::sin(2 * std::numbers::pi * 1.3 * t)) / 48000;
    const double envelope = std::max(0.0, std::sin(std::numbers::pi * std::fmod(t, 0.2) / 0.17));
    double value = 0;
    for (int h = 1; h <= 12; ++h) value += std::sin(2 * std::numbers::pi * h * phase) / h;
    noise = noise * 1664525u + 1013904223u;
    out[i] = static_cast<float>(0.1 * envelope * value + (static_cast<double>(noise >> 24) - 128) / 40000.0);
  }
  return out;
}

struct Sound {
  std::vector<float> device;          // stereo float device buffers
  std::vector<std::int16_t> mono;     // the same as the call's samples
  std::vector<std::int16_t> far_end;  // what the speaker plays meanwhile
};

const Sound& sound() {
  static const Sound s = [] {
    Sound out;
    const auto near = speech(kFrames * kFrame);
    const auto far = speech(kFrames * kFrame + 777);
    for (std::size_t i = 0; i < near.size(); ++i) {
      out.device.push_back(near[i]);
      out.device.push_back(near[i]);
      out.mono.push_back(static_cast<std::int16_t>(near[i] * 32767));
      out.far_end.push_back(static_cast<std::int16_t>(far[i + 777] * 32767));
    }
    return out;
  }();
  return s;
}

const Bytes kEpochKey(16, 0x11);

void BM_CallFrameBothWays(benchmark::State& state) {
  const Sound& s = sound();
  auto canceller = *EchoCanceller::create();
  auto encoder = *voice::new_opus_encoder();
  auto decoder = *voice::new_opus_decoder();
  tirna::crypto::SframeSender sender;
  tirna::crypto::KeyRing ring(1, kEpochKey);
  audio::PlaybackControls controls;
  const auto participant = *tirna::common::Uuid::parse("11111111-1111-4111-8111-111111111111");
  std::array<std::int16_t, kFrame> frame;
  int f = 0;
  for (auto _ : state) {
    const std::size_t at = static_cast<std::size_t>(f) * kFrame;
    audio::capture_to_mono(audio::SampleFormat::F32, s.device.data() + 2 * at, 2 * kFrame, 2, frame);
    for (std::size_t b = 0; b < kFrame; b += kBlock) {
      canceller.analyze_far_end(std::span<const std::int16_t, kBlock>(s.far_end.data() + at + b, kBlock));
      (void)canceller.process(std::span<std::int16_t, kBlock>(frame.data() + b, kBlock), 40);
    }
    auto packet = voice::encode(encoder, audio::frame_bytes(frame));
    auto sealed = sframe::seal(sender, 1, kEpochKey, *packet);
    auto opened = sframe::open(ring, *sealed, 0);
    auto decoded = voice::decode_opus_frame(decoder, *opened);
    audio::PendingAudio pending{{participant, std::move(*decoded)}};
    benchmark::DoNotOptimize(audio::mix_frame(pending, controls));
    f = (f + 1) % kFrames;
  }
}

void BM_OpusFrameFloor(benchmark::State& state) {
  const Sound& s = sound();
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(voice::voice_bitrate(voice::audio_quality())));
  OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
  std::array<unsigned char, voice::MAX_PACKET_BYTES> packet;
  std::array<opus_int16, voice::MAX_DECODED_SAMPLES> pcm;
  int f = 0;
  for (auto _ : state) {
    const opus_int32 length = opus_encode(encoder, s.mono.data() + static_cast<std::size_t>(f) * kFrame,
                                          static_cast<int>(kFrame), packet.data(), packet.size());
    benchmark::DoNotOptimize(opus_decode(decoder, packet.data(), length, pcm.data(), static_cast<int>(pcm.size()), 0));
    f = (f + 1) % kFrames;
  }
  opus_encoder_destroy(encoder);
  opus_decoder_destroy(decoder);
}

BENCHMARK(BM_CallFrameBothWays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpusFrameFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

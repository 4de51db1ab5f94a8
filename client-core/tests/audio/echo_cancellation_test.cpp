// The echo canceller measured end to end through fake devices: the far end goes through the
// playback queue and the playback callback, the fake speaker's sound comes back into the fake
// microphone 40 ms later at half its level, and the call's capture frames are measured.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_test_support.hpp"
#include "core_test_support.hpp"
#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::audio {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr double kNearFrequency = 1000;

// Speech-paced noise: bursts with pauses, the kind of far end a canceller meets in a call.
std::vector<std::int16_t> far_end_sound(std::size_t count) {
  std::vector<std::int16_t> sound(count);
  std::uint32_t noise = 12345;
  for (std::size_t n = 0; n < count; ++n) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(n) / kRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 1.7 * t);
    sound[n] = static_cast<std::int16_t>(6000 * envelope * (static_cast<double>(noise >> 16) / 32768.0 - 1.0));
  }
  return sound;
}

float near_end(std::uint64_t frame) {
  return static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * kNearFrequency * static_cast<double>(frame) / kRate));
}

// Power of one frequency in a block (Goertzel), to find the near end under the far end's echo.
double tone_power(std::span<const std::int16_t> samples, double frequency) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
  double s1 = 0, s2 = 0;
  for (std::int16_t x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double energy(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (std::int16_t x : samples) sum += static_cast<double>(x) * x;
  return sum;
}

TEST(EchoCancellation, RemovesTheEchoOfThePlaybackAndKeepsTheNearEnd) {
  FakeHost host;
  add_default(host, call_device("Laptop"));  // 20 ms input and 20 ms output latency
  host.set_echo_path(40ms, 0.5f);
  platform::async::Runtime runtime(1);
  auto [far, queue] = make_playback_queue();
  auto playback = core::testing::must(start_playback(std::move(queue), host, {}), "playback");
  auto [capture, frames] = core::testing::must(start_capture(host, {}), "capture");
  std::atomic<bool> talking{false};
  host.set_near_end([&](std::uint64_t frame, int) { return talking.load() ? near_end(frame) : 0.0f; });

  constexpr int kConverge = 250, kEcho = 150, kDoubleTalk = 100, kNearAlone = 50;  // frames of 20 ms
  auto sound = far_end_sound((kConverge + kEcho + kDoubleTalk + kNearAlone) * voice::FRAME_SAMPLES);
  std::fill(sound.end() - kNearAlone * voice::FRAME_SAMPLES, sound.end(), 0);
  std::size_t played = 0;
  // One frame of the call: 20 ms of far end queued and played, then the microphone's frame.
  auto step = [&] {
    EXPECT_TRUE(far.send(to_bytes(std::span(sound).subspan(played, voice::FRAME_SAMPLES))));
    played += voice::FRAME_SAMPLES;
    host.run_period(10ms);
    host.run_period(10ms);
    auto frame = next_frame(runtime, frames);
    EXPECT_TRUE(frame);
    return frame ? to_samples(*frame) : std::vector<std::int16_t>(voice::FRAME_SAMPLES, 0);
  };

  for (int f = 0; f < kConverge; ++f) step();
  // The echo the microphone heard in the measured frames is half the far end, 40 ms late.
  double echo_in = 0, echo_out = 0;
  for (std::size_t n = played; n < played + kEcho * voice::FRAME_SAMPLES; ++n) {
    const double echo = 0.5 * sound[n - 1920];
    echo_in += echo * echo;
  }
  for (int f = 0; f < kEcho; ++f) echo_out += energy(step());
  const double reduction = 10 * std::log10(echo_in / std::max(echo_out, 1.0));

  // The near end's tone, with both talking and then alone, in dB against what was captured.
  talking = true;
  std::vector<std::int16_t> tone(voice::FRAME_SAMPLES);
  for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<std::int16_t>(32768 * near_end(n));
  auto near_change = [&](int frames) {
    double power = 0;
    for (int f = 0; f < frames; ++f) {
      const auto out = step();
      if (f >= frames / 2) power += tone_power(out, kNearFrequency);
    }
    return 10 * std::log10(power / (frames / 2) / tone_power(tone, kNearFrequency));
  };
  const double double_talk = near_change(kDoubleTalk);
  const double near_alone = near_change(kNearAlone);
  std::printf("echo reduced by %.1f dB; near end changed by %.1f dB while both talk, %.1f dB alone\n", reduction,
              double_talk, near_alone);
  EXPECT_GE(reduction, 20.0);
  EXPECT_LE(std::fabs(double_talk), 3.0);
  EXPECT_LE(std::fabs(near_alone), 3.0);
}

}  // namespace
}  // namespace tirna::core::audio

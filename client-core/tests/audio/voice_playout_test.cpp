// One participant's received voice through the jitter buffer and the decoder, over simulated
// network paths (voice_path.hpp): jitter, reordering, loss, a stall, a sender starting over.

#include "tirna/core/audio/voice_playout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core_test_support.hpp"
#include "speech_signal.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/core/calls/call_audio.hpp"
#include "voice_path.hpp"

namespace tirna::core::audio {
namespace {

using core::testing::Arrival;
using core::testing::play_out;
using core::testing::send_over;
using core::testing::VoicePath;
using std::chrono::milliseconds;
using Frames = std::vector<std::optional<std::vector<std::int16_t>>>;

const auto kStart = VoicePlayout::Clock::time_point{} + std::chrono::hours(1);

VoicePlayout playout() {
  auto made = VoicePlayout::create("[test] not decoded: ");
  if (!made) throw std::runtime_error(made.error().text());
  return std::move(*made);
}

std::vector<Arrival> sent(const VoicePath& path, std::span<const std::int16_t> samples, std::size_t frames) {
  return send_over(path, samples, frames, kStart, calls::kCallExpectedLossPercent);
}

// Ticks at a phase of their own, for as long as the stream is sent: the last frames, still on
// their way, are not asked for.
Frames listen(VoicePlayout& playout, std::span<const Arrival> arrivals, std::size_t frames) {
  return play_out(playout, arrivals, kStart + milliseconds(7), frames);
}

// Ticks that took nothing once the first frame had played.
std::size_t quiet_ticks(const Frames& frames) {
  const auto first = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.has_value(); });
  return static_cast<std::size_t>(std::count(first, frames.end(), std::nullopt));
}

std::vector<std::int16_t> speech(std::size_t frames) { return core::testing::speech_like(frames * voice::FRAME_SAMPLES); }

// Speech of 1.6 s and 0.4 s of silence, by turns.
std::vector<std::int16_t> talk_with_pauses(std::size_t frames) {
  auto samples = speech(frames);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i % (2 * voice::SAMPLE_RATE) >= 1.6 * voice::SAMPLE_RATE) samples[i] = 0;
  }
  return samples;
}

struct PathCase {
  const char* name;
  VoicePath path;
  double most_missing;  // of the frames: recovered or concealed
};

TEST(VoicePlayout, PlaysEveryFrameOfAJitteryPathAndConcealsNoMoreThanTheLoss) {
  constexpr std::size_t kFrames = 1500;  // 30 s
  const auto samples = speech(kFrames);
  const PathCase cases[] = {
      {"clean, 0-15 ms of jitter", {.jitter = milliseconds(15)}, 0},
      {"reordered, 0-35 ms of jitter", {.jitter = milliseconds(35), .seed = 2}, 0},
      {"5 % lost", {.jitter = milliseconds(15), .loss = 0.05, .seed = 3}, 0.05},
      {"20 % lost", {.jitter = milliseconds(15), .loss = 0.20, .seed = 4}, 0.22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto voice = playout();
    const auto arrivals = sent(c.path, samples, kFrames);
    const auto frames = listen(voice, arrivals, kFrames);
    const auto& counts = voice.counts();
    EXPECT_EQ(voice.buffer().late(), 0u);
    EXPECT_LE(counts.recovered + counts.concealed, c.most_missing * kFrames);
    EXPECT_EQ(quiet_ticks(frames), 0u) << "no lost frame is heard as silence";
    for (const auto& frame : frames) {
      if (frame) {
        ASSERT_EQ(frame->size(), voice::FRAME_SAMPLES);
      }
    }
    if (c.path.loss > 0) {
      EXPECT_GT(counts.recovered, 0u) << "the next packet's FEC stands in for a single lost one";
    }
  }
}

TEST(VoicePlayout, StartsAtFortyMillisecondsAndKeepsTheDelayTheJitterNeedsWithinTheLongest) {
  constexpr std::size_t kFrames = 500;
  const auto samples = speech(kFrames);
  using Millis = JitterBuffer::Millis;
  struct DelayCase {
    milliseconds jitter;
    Millis least, most;
  } cases[] = {{milliseconds(0), Millis(0), Millis(10)},
               {milliseconds(30), Millis(30), Millis(40)},
               {milliseconds(300), JitterBuffer::kMaxDelay, JitterBuffer::kMaxDelay}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jitter.count());
    auto voice = playout();
    const auto arrivals = sent({.jitter = c.jitter}, samples, kFrames);
    listen(voice, std::span(arrivals).first(10), 10);
    EXPECT_EQ(voice.buffer().target_delay(), JitterBuffer::kStartDelay) << "before a second of packets";
    listen(voice, arrivals, kFrames);
    EXPECT_GE(voice.buffer().target_delay(), c.least);
    EXPECT_LE(voice.buffer().target_delay(), c.most);
  }
}

TEST(VoicePlayout, DropsPacketsThatComeAfterTheirTurn) {
  constexpr std::size_t kFrames = 250;
  auto voice = playout();
  // Far more jitter than the longest delay covers: packets 140 ms late miss their turn.
  const auto arrivals = sent({.jitter = milliseconds(300), .seed = 5}, speech(kFrames), kFrames);
  listen(voice, arrivals, kFrames);
  EXPECT_GT(voice.buffer().late(), 0u);
  EXPECT_GT(voice.counts().concealed, 0u);
}

TEST(VoicePlayout, PlaysTheBurstAfterAStallWithoutAGapAndGivesTheDelayBackOnlyInSilence) {
  constexpr std::size_t kFrames = 800;  // 16 s
  // Continuous speech after 2 s of silence, in which the start delay is given back.
  auto speech_only = speech(kFrames);
  std::fill_n(speech_only.begin(), 2 * voice::SAMPLE_RATE, std::int16_t{0});
  struct StallCase {
    const char* name;
    std::vector<std::int16_t> samples;
    bool drains;
  } cases[] = {{"pauses between phrases", talk_with_pauses(kFrames), true},
               {"speech without a pause", std::move(speech_only), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stall comes once the spread of a clean path has brought the delay down.
    const VoicePath clean{.jitter = milliseconds(5)};
    VoicePath stalled = clean;
    stalled.stall_at = std::chrono::seconds(6) + milliseconds(300);
    stalled.stall = milliseconds(40);
    auto without = playout();
    listen(without, sent(clean, c.samples, kFrames), kFrames);
    auto voice = playout();
    const auto frames = listen(voice, sent(stalled, c.samples, kFrames), kFrames);
    const auto& counts = voice.counts();
    EXPECT_EQ(voice.buffer().late(), 0u) << "the burst is played, not dropped";
    EXPECT_EQ(quiet_ticks(frames), 0u);
    EXPECT_GE(counts.concealed, 1u) << "the stall outlasts the delay";
    EXPECT_LE(counts.concealed, 2u);
    EXPECT_EQ(counts.recovered, 0u);
    if (c.drains) {
      EXPECT_EQ(counts.drained, without.counts().drained + counts.concealed) << "the delay the stall added";
    } else {
      EXPECT_EQ(counts.drained, without.counts().drained) << "speech is never dropped";
    }
  }
}

TEST(VoicePlayout, ALongerGapFadesOutStaysQuietAndTheVoiceAfterItFadesIn) {
  constexpr std::size_t kFrames = 200;
  auto voice = playout();
  auto arrivals = sent({}, speech(kFrames), kFrames);
  // 220 ms lost; the packet after the gap brings back its last frame.
  arrivals.erase(arrivals.begin() + 100, arrivals.begin() + 111);
  const auto frames = listen(voice, arrivals, kFrames);
  // One frame concealed by the decoder, four fading to nothing, then quiet until the voice is back.
  const auto quiet = static_cast<std::size_t>(std::find(frames.begin() + 10, frames.end(), std::nullopt) - frames.begin());
  ASSERT_LT(quiet + 5, frames.size());
  ASSERT_TRUE(frames[quiet - 5] && frames[quiet - 1]);
  EXPECT_EQ(frames[quiet - 1]->back(), 0);
  EXPECT_LT(rms_level(*frames[quiet - 1]), rms_level(*frames[quiet - 4]));
  for (std::size_t i = quiet; i < quiet + 5; ++i) EXPECT_FALSE(frames[i]) << i;
  ASSERT_TRUE(frames[quiet + 5]);
  EXPECT_LE(std::abs(frames[quiet + 5]->front()), 16) << "fades in from quiet";
  EXPECT_EQ(voice.counts().concealed, 10u);
  EXPECT_EQ(voice.counts().recovered, 1u);
  // The ticks after the start delay of two: none lost beside the gap.
  EXPECT_EQ(voice.counts().played + voice.counts().drained, kFrames - 2 - 11);
}

TEST(VoicePlayout, APacketThatDoesNotDecodeIsConcealedAndLogged) {
  constexpr std::size_t kFrames = 100;
  auto voice = playout();
  auto arrivals = sent({}, speech(kFrames), kFrames);
  arrivals[50].packet.payload = common::Bytes{0xff, 0xff, 0xff};  // a code-3 packet of 255 frames
  core::testing::RecordedDiagnostics diagnostics;
  const auto frames = listen(voice, arrivals, kFrames);
  EXPECT_NE(diagnostics.text().find("[test] not decoded: "), std::string::npos) << diagnostics.text();
  EXPECT_EQ(voice.counts().concealed, 1u);
  EXPECT_EQ(quiet_ticks(frames), 0u);
}

TEST(VoicePlayout, ASenderThatStartsOverIsPlayedFromItsNewNumbers) {
  constexpr std::size_t kFrames = 200;
  const auto samples = speech(kFrames);
  auto voice = playout();
  auto arrivals = sent({}, samples, kFrames / 2);
  // The same participant's new stream (a new encoder and numbering) right after the first.
  auto second = send_over({.seed = 9}, samples, kFrames / 2, kStart + milliseconds(2000), calls::kCallExpectedLossPercent);
  arrivals.insert(arrivals.end(), second.begin(), second.end());
  const auto frames = listen(voice, arrivals, kFrames);
  EXPECT_EQ(voice.buffer().late(), 0u);
  EXPECT_LE(quiet_ticks(frames), 3u) << "the new stream waits its start delay";
  EXPECT_GE(voice.counts().played, kFrames - 2 * 3);
}

}  // namespace
}  // namespace tirna::core::audio

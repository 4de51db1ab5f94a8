/*
 * Checks how one playback frame is mixed from the samples waiting for each participant, how a
 * block's RMS level is computed, and that the audio clock agrees with the key ring's. The mixing
 * cases go through one helper, which also checks that no audio stays pending, whether or not a
 * frame comes out.
 */
#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/crypto/sframe.hpp"

namespace tirna::core::audio {
namespace {

using testing::kAnna;
using testing::kBoris;

// Takes the pending audio by value because mix_frame empties what it is given.
std::optional<std::vector<std::int16_t>> mixed(PendingAudio pending, const PlaybackControls& controls = {}) {
  auto frame = mix_frame(pending, controls);
  EXPECT_TRUE(pending.empty());
  if (!frame) return std::nullopt;
  return testing::to_samples(*frame);
}

TEST(MixFrame, SumsWeightsRoundsAndClamps) {
  PlaybackControls controls;
  set_peer_gain(*controls.gains, kBoris, 0.5f);
  // Two at 20000 clamp to 32767; gain 0.5 of 3 and -3 gives 1.5 and -1.5, rounded away from zero.
  EXPECT_EQ(mixed({{kAnna, {20000, -20000, 0}}, {kBoris, {40000 / 2, 0, 3}}}, {}),
            (std::vector<std::int16_t>{32767, -20000, 3}));
  EXPECT_EQ(mixed({{kBoris, {3, -3, -20000}}}, controls), (std::vector<std::int16_t>{2, -2, -10000}));
  // The sum of -60000 stops at the lower limit; kept in 16 bits it would wrap to 5536.
  EXPECT_EQ(mixed({{kAnna, std::vector<std::int16_t>(2, -30000)}, {kBoris, std::vector<std::int16_t>(2, -30000)}}),
            (std::vector<std::int16_t>{-32768, -32768}));
}

TEST(MixFrame, AShorterBufferAddsOnlyToTheFirstPositions) {
  const auto frame = mixed({{kAnna, std::vector<std::int16_t>(960, 100)}, {kBoris, std::vector<std::int16_t>(480, 1)}});
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->size(), 960u);
  // Position 479 is the last one the 480-sample buffer reaches.
  EXPECT_EQ((*frame)[479], 101);
  EXPECT_EQ((*frame)[480], 100);
}

TEST(MixFrame, GivesNothingWithoutWaitingAudioAndDiscardsItWhileDeafened) {
  EXPECT_EQ(mixed({}), std::nullopt);
  PlaybackControls deaf;
  deaf.deafened->store(true);
  // The helper's check for empty pending audio matters here: sound that came while deafened must
  // not play later.
  EXPECT_EQ(mixed({{kAnna, {1, 2, 3}}}, deaf), std::nullopt);
}

TEST(RmsLevel, IsTheRootMeanSquareInSampleUnits) {
  EXPECT_FLOAT_EQ(rms_level(std::vector<std::int16_t>{3, -3, 3, -3}), 3.0f);
  // The result is one above the largest 16-bit sample, so the level has to be a float.
  EXPECT_FLOAT_EQ(rms_level(std::vector<std::int16_t>{-32768}), 32768.0f);
  EXPECT_FLOAT_EQ(rms_level(std::vector<std::int16_t>{}), 0.0f);
}

TEST(NowMs, CountsFromOneStartOnTheKeyRingsClock) {
  const std::uint64_t first = now_ms();
  EXPECT_LE(first, crypto::sframe::now_ms());
  EXPECT_LE(first, now_ms());
}

}  // namespace
}  // namespace tirna::core::audio

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tirna/core/audio/resampler.hpp"

namespace tirna::core::audio {
namespace {

std::vector<std::int16_t> run(Resampler& resampler, const std::vector<std::int16_t>& in) {
  std::vector<std::int16_t> out(resampler.max_output(in.size()));
  out.resize(resampler.process(in, out));
  return out;
}

std::vector<std::int16_t> sine(std::size_t count, int rate, double frequency) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
  }
  return samples;
}

TEST(Resampler, GivesTheRatesCountForEveryBlock) {
  struct Case {
    int from;
    int to;
    std::size_t block;
    std::size_t expected;
  };
  // 441 samples at 44.1 kHz are 10 ms: 480 at 48 kHz every time, so a 960-sample frame is
  // complete after every second callback.
  for (const Case& c : {Case{44100, 48000, 441, 480}, Case{48000, 44100, 480, 441}, Case{16000, 48000, 160, 480},
                        Case{48000, 48000, 333, 333}}) {
    Resampler resampler(c.from, c.to);
    const auto block = sine(c.block, c.from, 300);
    for (int callback = 0; callback < 5; ++callback) {
      EXPECT_EQ(run(resampler, block).size(), c.expected) << c.from << " -> " << c.to << ", callback " << callback;
    }
  }
}

TEST(Resampler, EdgeBlocks) {
  Resampler up(16000, 48000);
  EXPECT_EQ(run(up, {1234}), (std::vector<std::int16_t>{1234, 1234, 1234}));
  Resampler down(48000, 44100);
  EXPECT_EQ(run(down, {100, 200}).size(), 2u);
  EXPECT_TRUE(run(down, {}).empty());
  // Interpolated values round halves away from zero: halfway from 0 to -3 is -2.
  Resampler halves(24000, 48000);
  EXPECT_EQ(run(halves, {0, -3}), (std::vector<std::int16_t>{0, 0, 0, -2}));
}

TEST(Resampler, BlocksJoinWithoutSeamsOrDrift) {
  // The same sound in one block or in callbacks of 441 gives the same samples: no click at the
  // block edges, and the counts add up over a long run.
  const auto sound = sine(44100, 44100, 440);
  Resampler whole(44100, 48000);
  const auto expected = run(whole, sound);
  Resampler pieces(44100, 48000);
  std::vector<std::int16_t> joined;
  for (std::size_t at = 0; at < sound.size(); at += 441) {
    const auto part = run(pieces, std::vector<std::int16_t>(sound.begin() + at, sound.begin() + at + 441));
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(joined.size(), 48000u);
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace tirna::core::audio

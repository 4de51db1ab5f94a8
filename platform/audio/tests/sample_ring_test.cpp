/*
 * Checks the ring first on one thread, step by step across the wrap, then between a writer and a
 * reader thread. Both tests fill it with counting numbers, so a lost, repeated or swapped sample
 * shows up as a wrong value. The threaded test uses a ring much smaller than the data, which makes
 * both sides meet it full and empty.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "tirna/platform/audio/sample_ring.hpp"

namespace tirna::platform::audio {
namespace {

// Counts up from `from` and goes on at -32768 after 32767, which the threaded test relies on.
std::vector<std::int16_t> counting(std::size_t count, std::int16_t from = 0) {
  std::vector<std::int16_t> samples(count);
  std::iota(samples.begin(), samples.end(), from);
  return samples;
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  SampleRing ring(8);
  ASSERT_EQ(ring.capacity(), 8u);
  std::vector<std::int16_t> out(8);
  EXPECT_EQ(ring.push(counting(6)), 6u);
  EXPECT_EQ(ring.pop(std::span(out).first(5)), 5u);
  // Six more wrap past the end of the slots; only the room left (7) is taken.
  EXPECT_EQ(ring.push(counting(9, 100)), 7u);
  EXPECT_FALSE(ring.push_all(counting(1)));
  EXPECT_EQ(ring.available(), 8u);
  ASSERT_EQ(ring.pop(out), 8u);
  // The 5 is what the first pop left of 0 to 5; the seven values after it are the part of the
  // second push that fitted.
  EXPECT_EQ(out, (std::vector<std::int16_t>{5, 100, 101, 102, 103, 104, 105, 106}));
  EXPECT_EQ(ring.pop(out), 0u);
  EXPECT_TRUE(ring.push_all(counting(8)));
  EXPECT_EQ(ring.skip(3), 3u);
  ring.clear();
  EXPECT_EQ(ring.available(), 0u);
}

TEST(SampleRing, HandsEverySampleAcrossThreadsInOrder) {
  SampleRing ring(64);
  constexpr int kTotal = 200'000;
  std::thread writer([&] {
    int next = 0;
    while (next < kTotal) {
      // Blocks of 37 against reads of 29 and 64 slots keep moving the place where the wrap falls.
      // The last block is shorter: 200000 leaves 15 after 5405 full ones.
      const auto block = counting(static_cast<std::size_t>(std::min(37, kTotal - next)), static_cast<std::int16_t>(next));
      std::size_t done = 0;
      while (done < block.size()) done += ring.push(std::span(block).subspan(done));
      next += static_cast<int>(block.size());
    }
  });
  std::vector<std::int16_t> out(29);
  int expected = 0;
  bool in_order = true;
  while (expected < kTotal) {
    const std::size_t got = ring.pop(out);
    // The cast wraps the expected count as counting() does: 40000 is compared as -25536.
    for (std::size_t i = 0; i < got; ++i) in_order &= out[i] == static_cast<std::int16_t>(expected++);
  }
  writer.join();
  EXPECT_TRUE(in_order);
}

}  // namespace
}  // namespace tirna::platform::audio

/*
 * Checks the two queues between device callbacks and the rest of the audio code. On the capture
 * side, blocks of arbitrary length go into a sink and come out as whole frames of 960 samples,
 * with a wake-up per frame and a count of lost ones. On the playback side, byte frames go into a
 * bounded queue that gives up its oldest samples. Most inputs are rising numbers, so a lost,
 * repeated or reordered sample shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "audio_test_support.hpp"
#include "tirna/core/audio/capture_sink.hpp"

namespace tirna::core::audio {
namespace {

std::vector<std::int16_t> counting(std::size_t count, int from) {
  std::vector<std::int16_t> samples(count);
  std::iota(samples.begin(), samples.end(), static_cast<std::int16_t>(from));
  return samples;
}

// Shrinks the result to what pop returned, so a missing frame compares as a shorter vector and not
// as trailing zeros.
std::vector<std::int16_t> pop_frame(CaptureFrames& frames) {
  std::vector<std::int16_t> frame(voice::FRAME_SAMPLES);
  frame.resize(frames.frames.pop(frame));
  return frame;
}

TEST(CaptureSink, CutsAnyBlocksIntoWholeFramesAndKeepsTheRest) {
  auto frames = std::make_shared<CaptureFrames>();
  CaptureSink sink(frames);
  // 1500 samples: one frame, 540 kept; 420 more complete the second.
  sink.push(counting(1500, 0));
  EXPECT_EQ(frames->frames.available(), voice::FRAME_SAMPLES);
  EXPECT_EQ(pop_frame(*frames), counting(960, 0));
  // 540 kept plus 419 is 959, one sample short, so no frame may appear yet. The single sample 1919
  // then completes the frame that runs from 960 to 1919.
  sink.push(counting(419, 1500));
  EXPECT_EQ(frames->frames.available(), 0u);
  sink.push(counting(1, 1919));
  EXPECT_EQ(pop_frame(*frames), counting(960, 960));
  // Two frames were completed, so exactly two permits are there; pushes that completed nothing
  // added none.
  EXPECT_TRUE(frames->signal.wake.try_acquire());
  EXPECT_TRUE(frames->signal.wake.try_acquire());
  EXPECT_FALSE(frames->signal.wake.try_acquire());
}

TEST(CaptureSink, DropsAndCountsFramesTheCaptureThreadHasNoRoomFor) {
  auto frames = std::make_shared<CaptureFrames>();
  CaptureSink sink(frames);
  // Capacity in whole frames. A single push of three frames more than that must leave the queue
  // full and count 3 drops, in frames and not in samples.
  const std::size_t room = frames->frames.capacity() / voice::FRAME_SAMPLES;
  sink.push(std::vector<std::int16_t>((room + 3) * voice::FRAME_SAMPLES, 7));
  EXPECT_EQ(frames->frames.available(), room * voice::FRAME_SAMPLES);
  EXPECT_EQ(frames->dropped_frames.load(), 3u);
}

TEST(CaptureSink, FramesAreLittleEndianBytes) {
  std::array<std::int16_t, voice::FRAME_SAMPLES> frame{};
  frame[0] = 0x1234;
  frame[1] = -2;
  const auto bytes = frame_bytes(frame);
  // Fatal, because the next line reads the first four bytes.
  ASSERT_EQ(bytes.size(), voice::FRAME_BYTES);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{0x34, 0x12, 0xFE, 0xFF}));
}

TEST(PlaybackQueue, KeepsTheNewest200MsAndCountsWhatItDrops) {
  auto [sender, receiver] = make_playback_queue();
  // 15 frames of 20 ms = 300 ms: the oldest 100 ms go.
  for (int f = 0; f < 15; ++f) ASSERT_TRUE(sender.send(testing::to_bytes(counting(960, f * 960 % 30000))));
  // Larger than the 14400 samples sent, so one take empties the queue and its size shows the
  // bound.
  std::vector<std::int16_t> out(20000);
  out.resize(receiver.take(out));
  ASSERT_EQ(out.size(), PLAYBACK_QUEUE_SAMPLES);
  // Each sample's value is its position in the stream, so the first one left is 4800 after five
  // dropped frames of 960.
  EXPECT_EQ(out.front(), static_cast<std::int16_t>(5 * 960));
  EXPECT_EQ(receiver.dropped(), 5u * 960);
  // A frame longer than the bound keeps its end.
  ASSERT_TRUE(sender.send(testing::to_bytes(std::vector<std::int16_t>(PLAYBACK_QUEUE_SAMPLES + 10, 3))));
  // The take above emptied the queue, so only the 10 samples over the bound are lost. The count is
  // a running total: 4800 + 10.
  EXPECT_EQ(receiver.dropped(), 5u * 960 + 10);
}

TEST(PlaybackQueue, TakesInOrderIgnoresAnOddByteAndClosesWithTheReceiver) {
  auto [sender, receiver] = make_playback_queue();
  auto bytes = testing::to_bytes(counting(5, 1));
  bytes.push_back(0x7F);
  ASSERT_TRUE(sender.send(bytes));
  std::vector<std::int16_t> out(3);
  EXPECT_EQ(receiver.take(out), 3u);
  EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3}));
  // Only the first two elements are written this time; the returned count, not the vector's size,
  // says how many are valid.
  EXPECT_EQ(receiver.take(out), 2u);
  EXPECT_EQ(receiver.take(out), 0u);
  { auto gone = std::move(receiver); }
  // The receiver was moved into a scope that has ended, and its destruction closes the queue. The
  // moved-from object left behind does not keep it open.
  EXPECT_TRUE(sender.closed());
  EXPECT_FALSE(sender.send(bytes));
}

}  // namespace
}  // namespace tirna::core::audio

/*
 * Pins down the sample conversions at both ends of the audio path: device buffers of several
 * formats down to 16-bit mono, and mono back out to every channel. Two templates wrap the calls so
 * that each case is a line of input and expected output. They fill the destination with marker
 * values first, which makes slots that were skipped or only claimed as written visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tirna/core/audio/conversion.hpp"

namespace tirna::core::audio {
namespace {

// The output has one slot more than the input, which is more than mono can need, and starts as
// 12345. It is then cut to the returned count, so a count that is too high would show the marker.
template <class T>
std::vector<std::int16_t> to_mono(SampleFormat format, const std::vector<T>& samples, int channels) {
  std::vector<std::int16_t> mono(samples.size() + 1, 12345);
  mono.resize(capture_to_mono(format, samples.data(), samples.size(), channels, mono));
  return mono;
}

// For I16, 1001 and 3000 average 2000.5, which truncates to 2000, and two samples of -32768 clamp
// to -1 and give -32767.
TEST(CaptureToMono, AveragesChannelsScalesAndTruncates) {
  // I16 over 32767, U16 around 32768, F32 as it is; the mean clamped to [-1, 1], times 32767,
  // truncated toward zero.
  EXPECT_EQ(to_mono<std::int16_t>(SampleFormat::I16, {1001, 3000, -32768, -32768, 32767, -32767}, 2),
            (std::vector<std::int16_t>{2000, -32767, 0}));
  // Dividing by 32768 but multiplying by 32767 makes the scale uneven: 65535 becomes 32767 / 32768
  // and ends at 32766, while 0 reaches -32767.
  EXPECT_EQ(to_mono<std::uint16_t>(SampleFormat::U16, {32768, 0, 65535}, 1),
            (std::vector<std::int16_t>{0, -32767, 32766}));
  // The mean 0.125 gives 4095.875, cut to 4095; the mean 1.75 is clamped to full scale; a tiny
  // negative mean truncates to 0, not to -1.
  EXPECT_EQ(to_mono<float>(SampleFormat::F32, {0.5f, -0.25f, 2.0f, 1.5f, -0.00001f, 0.0f}, 2),
            (std::vector<std::int16_t>{4095, 32767, 0}));
  // A trailing short frame counts with the samples it has; a channel count below 1 counts as 1.
  EXPECT_EQ(to_mono<std::int16_t>(SampleFormat::I16, {10, 21, 30, 41, 50}, 2), (std::vector<std::int16_t>{15, 35, 50}));
  EXPECT_EQ(to_mono<std::int16_t>(SampleFormat::I16, {7, -7}, 0), (std::vector<std::int16_t>{7, -7}));
}

TEST(CaptureToMono, ANumberlessFloatIsSilenceAndOtherFormatsGiveNothing) {
  // NaN needs its own handling, since clamping does not remove it and converting it to an integer
  // is undefined. Its neighbour is unaffected: 0.5 gives 16383.5, cut to 16383.
  EXPECT_EQ(to_mono<float>(SampleFormat::F32, {std::numeric_limits<float>::quiet_NaN(), 0.5f}, 1),
            (std::vector<std::int16_t>{0, 16383}));
  EXPECT_TRUE(to_mono<std::int32_t>(SampleFormat::I32, {1 << 30, 5}, 1).empty());
}

// Compares the number of mono samples used, not of slots written: five stereo slots use two
// samples. The marker 99 tells untouched slots from silence.
template <class T>
std::vector<T> filled(SampleFormat format, std::size_t count, int channels, const std::vector<std::int16_t>& ready,
                      std::size_t expected_used) {
  std::vector<T> buffer(count, T(99));
  EXPECT_EQ(fill_output(format, buffer.data(), count, channels, ready), expected_used);
  return buffer;
}

TEST(FillOutput, PutsEachReadySampleOnEveryChannelThenSilence) {
  // The fifth slot is half a stereo frame with no sample ready for it, so it gets silence.
  EXPECT_EQ(filled<std::int16_t>(SampleFormat::I16, 5, 2, {-5, 300}, 2), (std::vector<std::int16_t>{-5, -5, 300, 300, 0}));
  // Silence for U16 is the midpoint 32768 and not 0, as the unused last slot shows.
  EXPECT_EQ(filled<std::uint16_t>(SampleFormat::U16, 3, 1, {0, -1}, 2), (std::vector<std::uint16_t>{32768, 32767, 32768}));
  const auto stereo = filled<float>(SampleFormat::F32, 6, 2, {32767, -16000}, 2);
  EXPECT_EQ(stereo, (std::vector<float>{1.0f, 1.0f, static_cast<float>(-16000 / 32767.0),
                                        static_cast<float>(-16000 / 32767.0), 0.0f, 0.0f}));
  // More ready than the buffer holds: only what fits is used.
  EXPECT_EQ(filled<std::int16_t>(SampleFormat::I16, 2, 1, {1, 2, 3}, 2), (std::vector<std::int16_t>{1, 2}));
}

// Nothing is used and the markers survive, so not even silence is written for I32.
TEST(FillOutput, LeavesABufferOfAnotherFormatUntouched) {
  EXPECT_EQ(filled<std::int32_t>(SampleFormat::I32, 2, 1, {1, 2}, 0), (std::vector<std::int32_t>{99, 99}));
}

}  // namespace
}  // namespace tirna::core::audio

// The voice-note WebM file, byte by byte, and libwebm reading it back.

#include <gtest/gtest.h>

#include <bit>

#include "libwebm_reading.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/voice/webm_writer.hpp"
#include "voice_test_support.hpp"

namespace tirna::core::voice {
namespace {

// Only spaces are dropped, and the result is dereferenced unchecked, so the text has to be an even
// number of valid hex digits.
common::Bytes hex(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != ' ') digits += c;
  }
  return *common::from_hex(digits);
}

void append(common::Bytes& out, const common::Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// An EBML size in its 8-byte form: the leading 0x01 marks the length, and seven big-endian bytes
// hold the value. A size of 4 gives 01 00 00 00 00 00 00 04.
common::Bytes size7(std::size_t size) {
  common::Bytes out{0x01};
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  return out;
}

TEST(WebmWriter, WritesEveryElementWithIdsTrimmedAndEightByteSizes) {
  EXPECT_EQ(write_ebml_element(0xE7, hex("00")), hex("E7 01 00 00 00 00 00 00 01 00"));
  EXPECT_EQ(write_ebml_element(0x4286, hex("01")), hex("42 86 01 00 00 00 00 00 00 01 01"));
  // An empty payload still gets its full size field, holding zero.
  EXPECT_EQ(write_ebml_element(0x2AD7B1, {}), hex("2A D7 B1 01 00 00 00 00 00 00 00"));
  // The length needs three different size bytes, so a wrong byte order or a lost high byte would
  // show.
  const common::Bytes big(0x012345, 0xAB);
  const auto element = write_ebml_element(0x1A45DFA3, big);
  ASSERT_EQ(element.size(), 4 + 8 + big.size());
  EXPECT_EQ(common::Bytes(element.begin(), element.begin() + 12), hex("1A 45 DF A3 01 00 00 00 00 01 23 45"));
}

// The file as laid out element by element, written down independently of the writer: the fixed
// elements as hexadecimal text, the clusters around the given packets.
common::Bytes expected_file(const std::vector<common::Bytes>& packets) {
  // The size 0x50 covers the seven children: six of 11 bytes and one of 14 make 80. With the
  // 4-byte id and 8-byte size in front, the whole element takes 92 bytes.
  const common::Bytes ebml = hex(
      "1A45DFA3 01000000000000 50"
      "4286 01000000000000 01 01"
      "42F7 01000000000000 01 01"
      "42F2 01000000000000 01 04"
      "42F3 01000000000000 01 08"
      "4282 01000000000000 04 7765626D"
      "4287 01000000000000 01 04"
      "4285 01000000000000 01 02");
  common::Bytes duration = hex("4489 01000000000000 08");
  // Each packet counts as 20 ms, even a padded last one, so 250 packets give 5000.0. The bits of
  // the double are then written highest byte first.
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(packets.size()) * 20.0);
  for (int shift = 56; shift >= 0; shift -= 8) duration.push_back(static_cast<std::uint8_t>(bits >> shift));
  // The size 0x3E already counts the duration appended below: 14 + 15 + 15 bytes here and 18 there
  // make 62.
  common::Bytes info = hex(
      "1549A966 01000000000000 3E"
      "2AD7B1 01000000000000 03 0F4240"
      "4D80 01000000000000 05 7469726E61"
      "5741 01000000000000 05 7469726E61");
  append(info, duration);
  // The sizes nest, so a change to one field must be carried into each parent. The children of AE
  // add up to 0x8A (138), and its 9-byte header brings the outer size to 0x93 (147).
  const common::Bytes tracks = hex(
      "1654AE6B 01000000000000 93"
      "AE 01000000000000 8A"
      "D7 01000000000000 01 01"
      "73C5 01000000000000 01 01"
      "83 01000000000000 01 02"
      "86 01000000000000 06 415F4F505553"
      "63A2 01000000000000 13 4F707573486561640101 3801 80BB0000 0000 00"
      "56AA 01000000000000 03 632EA0"
      "56BB 01000000000000 04 04C4B400"
      "E1 01000000000000 1B"
      "B5 01000000000000 08 40E7700000000000"
      "9F 01000000000000 01 01");
  common::Bytes segment = info;
  append(segment, tracks);
  // A cluster holds at most 250 packets, or 5 seconds. With no packets the loop never runs, and
  // the segment ends after the tracks.
  for (std::size_t first = 0; first < packets.size(); first += 250) {
    // This is the id and the first seven of the eight size bytes; the last one is appended below,
    // once the length of the timecode is known.
    common::Bytes children = hex("E7 01000000000000");
    const auto timecode = first / 250 * 5000;
    common::Bytes timecode_bytes;
    // The timecode takes as few big-endian bytes as it can, but at least one: 0 becomes 00, and
    // 5000 becomes 13 88.
    for (auto t = timecode; t != 0 || timecode_bytes.empty(); t >>= 8) {
      timecode_bytes.insert(timecode_bytes.begin(), static_cast<std::uint8_t>(t));
    }
    append(children, {static_cast<std::uint8_t>(timecode_bytes.size())});
    append(children, timecode_bytes);
    for (std::size_t i = 0; first + i < packets.size() && i < 250; ++i) {
      const auto& packet = packets[first + i];
      append(children, hex("A3"));
      // The 4 counts the bytes ahead of the packet: track number, two bytes of time and the flags.
      append(children, size7(4 + packet.size()));
      // Block times are relative to their cluster, which keeps them small enough for two signed
      // bytes: the last is 249 * 20 = 4980, or 13 74.
      append(children, {0x81, static_cast<std::uint8_t>(i * 20 >> 8), static_cast<std::uint8_t>(i * 20), 0x80});
      append(children, packet);
    }
    // The header can only be written now, because its size depends on all the children. The
    // segment below is wrapped in the same way.
    append(segment, hex("1F43B675"));
    append(segment, size7(children.size()));
    append(segment, children);
  }
  common::Bytes file = ebml;
  append(file, hex("18538067"));
  append(file, size7(segment.size()));
  append(file, segment);
  return file;
}

// The packets the writer should hold: the same input through a fresh encoder of its own.
std::vector<common::Bytes> packets_of(const std::vector<std::int16_t>& samples) {
  // One encoder serves the whole recording, since Opus carries state from frame to frame; a new
  // one per frame would give other packets.
  auto encoder = new_opus_encoder();
  std::vector<common::Bytes> packets;
  for (std::size_t at = 0; at < samples.size(); at += FRAME_SAMPLES) {
    // Starting from zeros pads a short last frame with silence, so a single sample still makes a
    // full packet.
    std::vector<std::int16_t> frame(FRAME_SAMPLES, 0);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), std::min(FRAME_SAMPLES, samples.size() - at),
                frame.begin());
    packets.push_back(*encode(*encoder, test::pcm_bytes(frame)));
  }
  return packets;
}

// Five seconds fill exactly one cluster of 250 packets, so this also shows that no empty second
// cluster follows. The bytes are checked against the hand-laid file first, then libwebm reads them
// as an independent parser.
TEST(WebmWriter, FiveSecondsGiveTheGoldenFileAndLibwebmReadsIt) {
  const auto samples = test::speech_like(5 * SAMPLE_RATE);
  const auto file = encode_voice_message(samples);
  ASSERT_TRUE(file) << file.error().text();
  const auto packets = packets_of(samples);
  ASSERT_EQ(packets.size(), 250u);
  EXPECT_EQ(*file, expected_file(packets));
  EXPECT_EQ(common::Bytes(file->begin() + 92, file->begin() + 96), hex("18538067"));  // the EBML header is 92 bytes

  const auto view = test::read_with_libwebm(*file);
  ASSERT_TRUE(view.parsed);
  EXPECT_EQ(view.doc_type, "webm");
  EXPECT_EQ(view.duration, 5000.0);
  ASSERT_EQ(view.tracks.size(), 1u);
  const auto& track = view.tracks[0];
  EXPECT_EQ(track.track_number.value(), 1u);
  EXPECT_EQ(track.track_type.value(), webm::TrackType::kAudio);
  EXPECT_EQ(track.codec_id.value(), "A_OPUS");
  EXPECT_EQ(track.codec_private.value(), hex("4F707573486561640101 3801 80BB0000 0000 00"));
  // The delay is in nanoseconds: 312 samples at 48 kHz last 6.5 ms. The same 312 stands low byte
  // first as 38 01 in the codec private data above.
  EXPECT_EQ(track.codec_delay.value(), 6'500'000u);
  EXPECT_EQ(track.seek_pre_roll.value(), 80'000'000u);
  EXPECT_EQ(track.audio.value().sampling_frequency.value(), 48000.0);
  EXPECT_EQ(track.audio.value().channels.value(), 1u);
  EXPECT_EQ(view.cluster_timecodes, std::vector<std::uint64_t>{0});
  ASSERT_EQ(view.block_timecodes.size(), 250u);
  EXPECT_EQ(view.block_timecodes.back(), 4980);
  EXPECT_FALSE(view.any_lacing);
  EXPECT_EQ(view.frames, packets);
}

TEST(WebmWriter, EmptyAndSingleSampleRecordings) {
  const auto empty = encode_voice_message({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, expected_file({}));
  const auto view = test::read_with_libwebm(*empty);
  ASSERT_TRUE(view.parsed);
  EXPECT_EQ(view.duration, 0.0);
  EXPECT_TRUE(view.cluster_timecodes.empty());

  // One sample is padded to a whole frame, so the file reports 20 ms and not the length of the
  // input.
  const std::int16_t one[] = {1000};
  const auto single = encode_voice_message(one);
  ASSERT_TRUE(single);
  const auto single_view = test::read_with_libwebm(*single);
  EXPECT_EQ(single_view.duration, 20.0);
  EXPECT_EQ(single_view.frames.size(), 1u);
}

// Packets go straight to the writer without encoding, which keeps 15000 of them cheap; at 20 ms
// each they last 300 seconds.
TEST(WebmWriter, FiveMinutesFillSixtyClustersOfFiveSeconds) {
  PacketList packets;
  std::vector<common::Bytes> expected;
  for (std::size_t i = 0; i < 15000; ++i) {
    // The index is spread over two bytes, making each packet different, so a lost, repeated or
    // swapped one breaks the comparison.
    const common::Bytes packet = {0xF8, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    packets.push_back(packet);
    expected.push_back(packet);
  }
  const auto file = write_voice_webm(packets, 312);
  EXPECT_EQ(file, expected_file(expected));
  const auto view = test::read_with_libwebm(file);
  ASSERT_TRUE(view.parsed);
  EXPECT_EQ(view.duration, 300000.0);
  ASSERT_EQ(view.cluster_timecodes.size(), 60u);
  for (std::size_t k = 0; k < 60; ++k) {
    EXPECT_EQ(view.cluster_timecodes[k], k * 5000);
    // Block times start again at 0 in each cluster: the last block of cluster 1 reads 4980 and
    // plays at 5000 + 4980 = 9980 ms.
    EXPECT_EQ(view.block_timecodes[k * 250], 0);
    EXPECT_EQ(view.block_timecodes[k * 250 + 249], 4980);
  }
  EXPECT_EQ(view.frames, expected);
}

}  // namespace
}  // namespace tirna::core::voice

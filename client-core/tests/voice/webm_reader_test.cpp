// Reading WebM notes from other writers and from hostile peers: live-style unknown sizes, several
// tracks, block groups, truncation, lacing, and notes built to decode to far too much sound.

#include <gtest/gtest.h>

#include <bit>

#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/voice/webm_reader.hpp"
#include "tirna/core/voice/webm_writer.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "voice_test_support.hpp"

namespace tirna::core::voice {
namespace {

using common::Bytes;
using test::frames_of;
using test::text;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes element(std::uint32_t id, const Bytes& payload) { return write_ebml_element(id, payload); }

// Offsets of the elements directly inside the Segment of a file we wrote (8-byte sizes throughout).
std::vector<std::size_t> segment_children(const Bytes& file) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = 92 + 12; at < file.size();) {
    offsets.push_back(at);
    const std::size_t id_length = static_cast<std::size_t>(std::countl_zero(file[at])) + 1;
    std::size_t size = 0;
    for (std::size_t i = 1; i < 8; ++i) size = size << 8 | file[at + id_length + i];
    at += id_length + 8 + size;
  }
  return offsets;
}

// The 8-byte size after the id at `at` made unknown (every value bit set).
void make_size_unknown(Bytes& file, std::size_t at) {
  const std::size_t id_length = static_cast<std::size_t>(std::countl_zero(file[at])) + 1;
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(at + id_length + 1),
            file.begin() + static_cast<std::ptrdiff_t>(at + id_length + 8), 0xFF);
}

Bytes note(std::size_t samples) { return *encode_voice_message(test::speech_like(samples)); }

TEST(WebmReader, LiveStyleUnknownSizesOnSegmentAndClustersDecodeTheSame) {
  const Bytes file = note(12 * SAMPLE_RATE);  // three clusters
  Bytes live = file;
  make_size_unknown(live, 92);
  const auto children = segment_children(file);
  ASSERT_EQ(children.size(), 5u);
  for (std::size_t i = 2; i < children.size(); ++i) make_size_unknown(live, children[i]);
  ASSERT_NE(live, file);
  const auto expected = decode_voice(file);
  const auto got = decode_voice(live);
  ASSERT_TRUE(expected && got) << (got ? "" : got.error().text());
  EXPECT_EQ(*got, *expected);
}

TEST(WebmReader, UnknownSizeElsewhereIsRefusedNamingTheElement) {
  i18n::set_language("en");
  const Bytes file = note(SAMPLE_RATE);
  const auto children = segment_children(file);
  const std::size_t first_block = children[2] + 12 + 10;  // after the Cluster header and its Timecode
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0x1a45dfa3"}, {children[0], "0x1549a966"}, {first_block, "0xa3"}};
  for (const auto& [at, id] : cases) {
    Bytes bad = file;
    make_size_unknown(bad, at);
    const auto packets = webm_opus_packets(bad);
    ASSERT_FALSE(packets) << id;
    EXPECT_EQ(packets.error().text(), std::string("WebM: unknown size of element ") + id);
    EXPECT_FALSE(decode_voice(bad));
  }
}

TEST(WebmReader, TakesTheFirstOpusTrackAndOnlyItsUnlacedBlocks) {
  const Bytes head = cat({text("OpusHead"), {1, 1, 100, 0, 0x80, 0xBB, 0, 0, 0, 0, 0}});
  auto block = [](Bytes track, std::uint8_t flags, std::string_view frame) {
    return cat({track, {0x00, 0x00, flags}, text(frame)});
  };
  const Bytes tracks = element(
      0x1654AE6B,
      cat({element(0xAE, element(0x86, text("A_OPUS"))),  // no number: forgotten at the next entry
           element(0xAE, cat({element(0xD7, {5}), element(0x86, text("A_VORBIS"))})),
           element(0xAE, cat({element(0x86, text("A_OPUS")), element(0xD7, {3}), element(0x63A2, head)})),
           element(0xAE, cat({element(0xD7, {4}), element(0x86, text("A_OPUS"))}))}));
  const Bytes early_cluster = element(0x1F43B675, element(0xA3, block({0x83}, 0x80, "early")));
  const Bytes cluster = element(
      0x1F43B675,
      cat({element(0xE7, {0}), element(0xA3, block({0x83}, 0x80, "one")), element(0xA3, block({0x85}, 0x80, "vorbis")),
           element(0xA3, block({0x84}, 0x80, "second opus")), element(0xA0, element(0xA1, block({0x83}, 0x00, "two"))),
           element(0xA3, block({0x40, 0x03}, 0x80, "three")),  // the track number in its 2-byte form
           element(0xA3, block({0x83}, 0x82, "xiph laced")), element(0xA3, block({0x83}, 0x84, "fixed laced")),
           element(0xA3, block({0x83}, 0x86, "ebml laced")), element(0xA3, block({0x83}, 0x80, "")),
           element(0xA3, {0x00, 0x00, 0x00, 0x80, 0x01}), element(0xEC, Bytes(5, 0))}));
  const Bytes empty = note(0);
  const Bytes ebml(empty.begin(), empty.begin() + 92);
  const auto packets = webm_opus_packets(cat({ebml, element(0x18538067, cat({early_cluster, tracks, cluster}))}));
  ASSERT_TRUE(packets) << packets.error().text();
  EXPECT_EQ(frames_of(*packets), (std::vector<Bytes>{text("one"), text("two"), text("three")}));
  EXPECT_EQ(packets->pre_skip, 100);
}

TEST(WebmReader, WithoutAnOpusTrackThereIsNothingToPlay) {
  i18n::set_language("en");
  const Bytes tracks = element(0x1654AE6B, element(0xAE, cat({element(0xD7, {1}), element(0x86, text("A_OPUSX"))})));
  const Bytes cluster = element(0x1F43B675, element(0xA3, {0x81, 0, 0, 0x80, 0xF8}));
  const auto packets = webm_opus_packets(cat({element(0x18538067, cat({tracks, cluster}))}));
  ASSERT_FALSE(packets);
  EXPECT_EQ(packets.error().text(), "WebM: no Opus track");
}

// Every cut of a note either loses the track or keeps whole frames from the start, never a
// partial one.
TEST(WebmReader, ATruncatedNoteOnlyLosesItsTail) {
  const Bytes file = note(SAMPLE_RATE / 2);
  const auto whole = webm_opus_packets(file);
  ASSERT_TRUE(whole);
  const auto all = frames_of(*whole);
  ASSERT_EQ(all.size(), 25u);
  std::size_t first_with_track = file.size();
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const auto packets = webm_opus_packets(common::ByteView(file).first(cut));
    if (!packets) continue;
    first_with_track = std::min(first_with_track, cut);
    const auto frames = frames_of(*packets);
    ASSERT_LT(frames.size(), all.size()) << cut;
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), all.begin())) << cut;
  }
  // The track is known once its entry is whole, before the first cluster.
  EXPECT_LT(first_with_track, segment_children(file)[2]);
  const auto cut_note = decode_voice(common::ByteView(file).first(file.size() - 10));
  ASSERT_TRUE(cut_note);
  EXPECT_EQ(cut_note->size(), 24 * FRAME_SAMPLES - 312);
}

TEST(WebmReader, LacedBlocksGiveNoFrames) {
  i18n::set_language("en");
  Bytes file = note(SAMPLE_RATE / 5);
  const std::size_t cluster = segment_children(file)[2];
  std::size_t laced = 0;
  for (std::size_t at = cluster + 12 + 10; at < file.size(); ++laced) {
    const std::size_t size = static_cast<std::size_t>(file[at + 7]) << 8 | file[at + 8];
    file[at + 9 + 3] = 0x80 | (laced % 3 + 1) << 1;  // Xiph, fixed-size or EBML lacing
    at += 9 + size;
  }
  ASSERT_EQ(laced, 10u);
  const auto packets = webm_opus_packets(file);
  ASSERT_TRUE(packets);
  EXPECT_TRUE(packets->frames.empty());
  const auto decoded = decode_voice(file);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "the voice message has no sound");
}

// Two bytes that decode to 120 ms: code 3 with 48 empty CELT frames of 2.5 ms, each concealed. A
// note of them is small on the wire and long in samples.
const Bytes kLongPacket = {0x83, 0x30};

TEST(WebmReader, ANoteLongerThanFifteenMinutesIsRefusedBeforeDecoding) {
  i18n::set_language("en");
  const Bytes& packet = kLongPacket;
  ASSERT_EQ(decoded_sample_count(packet), MAX_DECODED_SAMPLES);
  const std::size_t fits = MAX_VOICE_NOTE_SAMPLES / MAX_DECODED_SAMPLES;
  ASSERT_EQ(fits * MAX_DECODED_SAMPLES, MAX_VOICE_NOTE_SAMPLES);
  PacketList packets;
  for (std::size_t i = 0; i < fits; ++i) packets.push_back(packet);
  const auto longest = decode_voice(write_voice_webm(packets, 312));
  ASSERT_TRUE(longest) << longest.error().text();
  EXPECT_EQ(longest->size(), MAX_VOICE_NOTE_SAMPLES - 312);

  packets.push_back(packet);
  const Bytes hostile = write_voice_webm(packets, 312);
  EXPECT_LT(hostile.size(), 120'000u);
  const auto refused = decode_voice(hostile);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the voice message is longer than 15 minutes");
}

}  // namespace
}  // namespace tirna::core::voice

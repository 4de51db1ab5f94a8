// Ogg Opus notes: headers, several logical streams, damaged pages and the decode bound.

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <map>

#include "tirna/core/voice/ogg_reader.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/voice/webm_writer.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "voice_test_support.hpp"

namespace tirna::core::voice {
namespace {

using common::Bytes;
using test::frames_of;
using test::text;


// Builds the 19-byte Opus header: the 8-letter mark, version 1, one channel, the pre-skip with its
// low byte first, the rate, and zeros for gain and mapping. A pre-skip of 312 is 0x0138 and
// becomes 0x38, 0x01; the rate bytes 0x80, 0xBB, 0, 0 are 48000.
Bytes opus_head(std::uint16_t pre_skip) {
  Bytes head = text("OpusHead");
  for (const std::uint8_t b : {1, 1, static_cast<int>(pre_skip & 0xFF), pre_skip >> 8, 0x80, 0xBB, 0, 0, 0, 0, 0}) {
    head.push_back(b);
  }
  return head;
}

// Ogg pages written by libogg: each `page` call puts the given packets of one logical stream on
// pages of their own; `last` ends the stream with them.
class OggWriter {
 public:
  void page(int serial, const std::vector<Bytes>& packets, bool last = false) {
    auto [it, fresh] = streams_.try_emplace(serial);
    if (fresh) ogg_stream_init(&it->second.state, serial);
    for (const auto& bytes : packets) {
      ogg_packet packet{};
      // libogg's field is not const, but ogg_stream_packetin copies the bytes and leaves the
      // source alone.
      packet.packet = const_cast<unsigned char*>(bytes.data());
      packet.bytes = static_cast<long>(bytes.size());
      packet.b_o_s = it->second.count == 0;
      // Compares addresses, not contents, so an earlier packet with the same bytes as the last
      // does not end the stream. This needs the loop to go by reference.
      packet.e_o_s = last && &bytes == &packets.back();
      packet.packetno = it->second.count++;
      ogg_stream_packetin(&it->second.state, &packet);
    }
    ogg_page page;
    // Flushing writes pages out before they are full, so that no packet waits for a later call.
    // The page points into libogg's own buffers, so its bytes are copied before the next flush.
    while (ogg_stream_flush(&it->second.state, &page) != 0) {
      pages_.push_back(file_.size());
      file_.insert(file_.end(), page.header, page.header + page.header_len);
      file_.insert(file_.end(), page.body, page.body + page.body_len);
    }
  }
  const Bytes& file() const { return file_; }
  // Counts pages, not calls: libogg puts a stream's first packet on a page of its own, so a first
  // call with two packets makes two pages.
  const std::vector<std::size_t>& page_offsets() const { return pages_; }
  ~OggWriter() {
    for (auto& [serial, stream] : streams_) ogg_stream_clear(&stream.state);
  }

 private:
  struct Stream {
    ogg_stream_state state{};
    ogg_int64_t count = 0;
  };
  std::map<int, Stream> streams_;
  Bytes file_;
  std::vector<std::size_t> pages_;
};

std::vector<Bytes> encoded(std::size_t samples) {
  auto encoder = new_opus_encoder();
  std::vector<Bytes> packets;
  const auto sound = test::speech_like(samples);
  // Takes whole frames only and drops a shorter rest; half a second is 24000 samples, or 25 frames
  // of 960.
  for (std::size_t at = 0; at + FRAME_SAMPLES <= sound.size(); at += FRAME_SAMPLES) {
    packets.push_back(*encode(*encoder, test::pcm_bytes(std::span(sound).subspan(at, FRAME_SAMPLES))));
  }
  return packets;
}

TEST(OggReader, DropsTheHeadersAndDecodesLikeTheSamePacketsInWebm) {
  const auto audio = encoded(SAMPLE_RATE / 2);
  OggWriter ogg;
  ogg.page(7, {opus_head(312)});
  // The length is given because the literal contains zero bytes: 8 for the mark, 4 for the vendor
  // length 5, 5 for the name and 4 for a comment count of zero make 21.
  ogg.page(7, {text(std::string_view("OpusTags\x05\0\0\0tirna\0\0\0\0", 21))});
  ogg.page(7, std::vector<Bytes>(audio.begin(), audio.begin() + 10));
  ogg.page(7, std::vector<Bytes>(audio.begin() + 10, audio.end()));
  const auto packets = ogg_opus_packets(ogg.file());
  EXPECT_EQ(packets.pre_skip, 312);
  EXPECT_EQ(frames_of(packets), audio);

  PacketList same;
  for (const auto& packet : audio) same.push_back(packet);
  const auto from_ogg = decode_voice(ogg.file());
  const auto from_webm = decode_voice(write_voice_webm(same, 312));
  ASSERT_TRUE(from_ogg && from_webm);
  // 25 frames of 960 samples are 24000, less the pre-skip of 312, which leaves 23688.
  EXPECT_EQ(from_ogg->size(), 25 * FRAME_SAMPLES - 312);
  EXPECT_EQ(*from_ogg, *from_webm);
}

TEST(OggReader, ReadsEveryStreamInFileOrderAndTheLastUsableHead) {
  OggWriter ogg;
  ogg.page(1, {opus_head(100)});
  ogg.page(2, {text("OpusHead\x01\x01")});  // too short to say a pre-skip, still a header
  // "OpusTag" is one letter short of the header mark, so it has to come through as audio.
  ogg.page(1, {text("a"), text("OpusTag")});
  // A full head in the middle of a stream is still dropped as a header, and its pre-skip replaces
  // the 100 from stream 1.
  ogg.page(2, {text("b"), opus_head(200)});
  ogg.page(1, {text(""), text("c")});
  const auto packets = ogg_opus_packets(ogg.file());
  EXPECT_EQ(frames_of(packets), (std::vector<Bytes>{text("a"), text("OpusTag"), text("b"), text(""), text("c")}));
  EXPECT_EQ(packets.pre_skip, 200);
}

// A page naming a new stream costs a sender 28 bytes and the reader a stream's buffers.
TEST(OggReader, StreamsAreLetGoAtTheirEndAndOnlyEightStayOpen) {
  OggWriter chained;
  // Each stream ends before the next begins, so there is never more than one open and all twenty
  // packets arrive.
  for (int serial = 1; serial <= 20; ++serial) chained.page(serial, {opus_head(0), text("x")}, true);
  EXPECT_EQ(ogg_opus_packets(chained.file()).frames.size(), 20u);

  OggWriter interleaved;
  // None of these nine streams ends, so the ninth finds eight open and its packet is left out.
  for (int serial = 1; serial <= 9; ++serial) interleaved.page(serial, {text("y")});
  EXPECT_EQ(ogg_opus_packets(interleaved.file()).frames.size(), 8u);
}

TEST(OggReader, ADamagedOrCutPageEndsTheReading) {
  OggWriter ogg;
  ogg.page(1, {opus_head(0)});
  ogg.page(1, {text("one"), text("two")});
  ogg.page(1, {text("three")});
  ogg.page(1, {text("four")});
  const std::vector<Bytes> first_two = {text("one"), text("two")};
  Bytes damaged = ogg.file();
  // Page 2 holds "three". Its header is 27 bytes and one segment length, so offset 28 is the first
  // body byte.
  damaged[ogg.page_offsets()[2] + 28] ^= 0x01;  // a body byte: the page's checksum fails
  EXPECT_EQ(frames_of(ogg_opus_packets(damaged)), first_two);
  const Bytes& file = ogg.file();
  // Cuts the same page 20 bytes in, before its header is complete.
  EXPECT_EQ(frames_of(ogg_opus_packets(common::ByteView(file).first(ogg.page_offsets()[2] + 20))), first_two);
  Bytes skipped_page(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(ogg.page_offsets()[2]));
  // Page 3 is whole and its checksum holds, yet "four" must not be returned, because its sequence
  // number does not follow that of page 1.
  skipped_page.insert(skipped_page.end(), file.begin() + static_cast<std::ptrdiff_t>(ogg.page_offsets()[3]), file.end());
  EXPECT_EQ(frames_of(ogg_opus_packets(skipped_page)), first_two);  // a gap in the page sequence
}

TEST(OggReader, EmptyPacketsPastFifteenMinutesAreRefused) {
  i18n::set_language("en");
  // Each empty packet is one concealed 20 ms frame and costs one byte of the file.
  OggWriter ogg;
  ogg.page(1, {opus_head(0)});
  // One frame over the limit: 15 minutes are 43,200,000 samples or 45000 frames, so 45001 are
  // written.
  const std::size_t frames = MAX_VOICE_NOTE_SAMPLES / FRAME_SAMPLES + 1;
  // An Ogg page has room for 255 segments and an empty packet takes one, so 250 fit on a single
  // page. That makes 181 pages, the last with one packet, and about 50,000 bytes in all.
  for (std::size_t done = 0; done < frames; done += 250) {
    ogg.page(1, std::vector<Bytes>(std::min<std::size_t>(250, frames - done)));
  }
  EXPECT_LT(ogg.file().size(), 60'000u);
  const auto refused = decode_voice(ogg.file());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the voice message is longer than 15 minutes");
}

}  // namespace
}  // namespace tirna::core::voice

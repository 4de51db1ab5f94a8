#include "tirna/core/video/rtp.hpp"

#include <gtest/gtest.h>

#include "tirna/core/video/vp8_rtp.hpp"

namespace tirna::core::video {
namespace {

using common::Bytes;
using std::chrono::milliseconds;

TEST(Rtp, WrittenPacketsReadBackAndCsrcExtensionAndPaddingAreSkipped) {
  const Bytes payload{1, 2, 3};
  const Bytes plain = write_rtp({96, true, 65535, 0xDEADBEEF, 0x01020304}, payload);
  const auto read = parse_rtp(plain);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->header.payload_type, 96);
  EXPECT_TRUE(read->header.marker);
  EXPECT_EQ(read->header.sequence, 65535);
  EXPECT_EQ(read->header.timestamp, 0xDEADBEEFu);
  EXPECT_EQ(read->header.ssrc, 0x01020304u);
  EXPECT_EQ(Bytes(read->payload.begin(), read->payload.end()), payload);

  // One CSRC, a one-word extension and two bytes of padding around the same payload.
  Bytes full{0xB1, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 0xBE, 0xDE, 0, 1, 7, 7, 7, 7, 1, 2, 3, 0, 2};
  const auto fancy = parse_rtp(full);
  ASSERT_TRUE(fancy);
  EXPECT_EQ(Bytes(fancy->payload.begin(), fancy->payload.end()), payload);
}

TEST(Rtp, MalformedPacketsAreRefused) {
  const Bytes cases[] = {
      Bytes(11, 0x80),                                                  // shorter than the header
      Bytes{0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},                    // version 1
      Bytes{0x8F, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},        // 15 CSRCs announced
      Bytes{0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0, 9},  // extension past the end
      Bytes{0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 40},             // padding longer than the payload
      Bytes{0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},              // padding of zero
  };
  for (const auto& packet : cases) EXPECT_FALSE(parse_rtp(packet)) << int(packet[0]);
}

TEST(Rtp, PictureLossIndicationNamesBothSources) {
  EXPECT_EQ(picture_loss_indication(0, 0xA1B2C3D4), (Bytes{0x81, 206, 0, 2, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}));
}

Bytes frame_of(std::size_t size, std::uint8_t seed) {
  Bytes frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(seed + i * 7);
  return frame;
}

std::vector<RtpPacket> parsed(const std::vector<Bytes>& packets) {
  std::vector<RtpPacket> out;
  for (const auto& packet : packets) out.push_back(*parse_rtp(packet));
  return out;
}

TEST(Vp8Packetizer, SplitsAFrameBehindDescriptorsMarksTheLastAndAdvancesTheClock) {
  Vp8Packetizer packetizer(96, 77, 65534, 1000);
  const auto first = packetizer.packetize(frame_of(3000, 1), milliseconds(66));
  ASSERT_EQ(first.size(), 3u);
  const auto packets = parsed(first);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_LE(first[i].size(), kMaxRtpPacket);
    EXPECT_EQ(packets[i].header.timestamp, 1000u);
    EXPECT_EQ(packets[i].header.ssrc, 77u);
    EXPECT_EQ(packets[i].header.marker, i == 2);
    EXPECT_EQ(packets[i].payload[0], i == 0 ? 0x10 : 0x00);
  }
  EXPECT_EQ(packets[2].header.sequence, 0);  // wrapped
  const auto next = parsed(packetizer.packetize(frame_of(10, 2), milliseconds(66)));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].header.timestamp, 1000u + 66 * 90);
  EXPECT_EQ(next[0].header.sequence, 1);
}

// Feeds packets in the given order and collects the frames.
std::vector<AssembledFrame> feed(Vp8SampleBuilder& builder, const std::vector<Bytes>& packets,
                                 const std::vector<std::size_t>& order) {
  std::vector<AssembledFrame> frames;
  for (const std::size_t i : order) {
    for (auto& frame : builder.push(*parse_rtp(packets[i]))) frames.push_back(std::move(frame));
  }
  return frames;
}

TEST(Vp8SampleBuilder, RebuildsFramesInOrderThroughReorderingAndRepeats) {
  Vp8Packetizer packetizer(96, 1, 100, 0);
  std::vector<Bytes> packets;
  const Bytes a = frame_of(2500, 3), b = frame_of(500, 4);
  for (const auto& frame : {a, b}) {
    for (auto& p : packetizer.packetize(frame, milliseconds(66))) packets.push_back(std::move(p));
  }
  ASSERT_EQ(packets.size(), 4u);
  Vp8SampleBuilder builder;
  const auto frames = feed(builder, packets, {0, 2, 2, 1, 0, 3, 3});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes, a);
  EXPECT_FALSE(frames[0].lost_before);
  EXPECT_EQ(frames[1].bytes, b);
  EXPECT_FALSE(frames[1].lost_before);
}

TEST(Vp8SampleBuilder, ALostPacketCostsItsFrameAndMarksTheNextAsAfterALoss) {
  Vp8Packetizer packetizer(96, 1, 0, 0);
  std::vector<Bytes> packets;
  std::vector<Bytes> frames_sent;
  for (std::uint8_t i = 0; i < 20; ++i) {
    frames_sent.push_back(frame_of(i == 1 ? 2000 : 100, i));
    for (auto& p : packetizer.packetize(frames_sent.back(), milliseconds(66))) packets.push_back(std::move(p));
  }
  // Frame 0 is packet 0, frame 1 packets 1 and 2, frame 2 packet 3, ...: lose packet 2.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (i != 2) order.push_back(i);
  }
  Vp8SampleBuilder builder;
  const auto frames = feed(builder, packets, order);
  // Frame 1 waits for its packet until more than half a second of later packets came, then is
  // skipped; the frames after it come out, the first of them marked.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes, frames_sent[0]);
  EXPECT_EQ(frames[1].bytes, frames_sent[2]);
  EXPECT_TRUE(frames[1].lost_before);
  for (std::size_t i = 2; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].bytes, frames_sent[i + 1]);
    EXPECT_FALSE(frames[i].lost_before);
  }

  // Joining in the middle of a frame: its remaining pieces are thrown away at once.
  Vp8SampleBuilder joined;
  const auto rest = feed(joined, packets, {2, 3});
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].bytes, frames_sent[2]);
  EXPECT_TRUE(rest[0].lost_before);
}

// After a jitter buffer that has waited already, the packet after a hole gives its frame up.
TEST(Vp8SampleBuilder, InOrderAHoleIsALossAtTheNextPacketAndAFrameInPiecesStillWaits) {
  Vp8Packetizer packetizer(96, 1, 0, 0);
  std::vector<Bytes> packets;
  std::vector<Bytes> frames_sent;
  for (std::uint8_t i = 0; i < 4; ++i) {
    frames_sent.push_back(frame_of(i == 1 ? 2000 : 100, i));
    for (auto& p : packetizer.packetize(frames_sent.back(), milliseconds(66))) packets.push_back(std::move(p));
  }
  // Frame 0 is packet 0, frame 1 packets 1 and 2, frame 2 packet 3, frame 3 packet 4.
  Vp8SampleBuilder builder(true);
  EXPECT_EQ(feed(builder, packets, {0}).size(), 1u);
  EXPECT_TRUE(feed(builder, packets, {1}).empty()) << "the rest of frame 1 is still on its way";
  const auto after_hole = feed(builder, packets, {3});
  ASSERT_EQ(after_hole.size(), 1u) << "packet 2 is lost: frame 1 goes, frame 2 comes out at once";
  EXPECT_EQ(after_hole[0].bytes, frames_sent[2]);
  EXPECT_TRUE(after_hole[0].lost_before);
  const auto next = feed(builder, packets, {4});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_FALSE(next[0].lost_before);
}

TEST(Vp8SampleBuilder, GivesUpOnAGapAfter128LaterPackets) {
  Vp8Packetizer packetizer(96, 1, 0, 0);
  std::vector<Bytes> packets;
  // Frames with no clock advance, so only the packet count can end the wait.
  for (int i = 0; i < 200; ++i) {
    for (auto& p : packetizer.packetize(frame_of(10, static_cast<std::uint8_t>(i)), milliseconds(0))) {
      packets.push_back(std::move(p));
    }
  }
  Vp8SampleBuilder builder;
  std::size_t given = 0;
  builder.push(*parse_rtp(packets[0]));
  for (std::size_t i = 2; i < packets.size(); ++i) {
    const auto frames = builder.push(*parse_rtp(packets[i]));
    if (!frames.empty() && given == 0) {
      EXPECT_EQ(i, 1 + Vp8SampleBuilder::kMaxLate) << "released too early or late";
    }
    given += frames.size();
  }
  EXPECT_EQ(given, packets.size() - 2);
}

TEST(Vp8SampleBuilder, IgnoresPacketsWithoutAReadableDescriptor) {
  Vp8SampleBuilder builder;
  // X set, then I set with a two-byte picture id that is cut off.
  const Bytes cut = write_rtp({96, true, 1, 0, 1}, Bytes{0x90, 0x80, 0x80});
  EXPECT_TRUE(builder.push(*parse_rtp(cut)).empty());
  const Bytes empty = write_rtp({96, true, 2, 0, 1}, Bytes{});
  EXPECT_TRUE(builder.push(*parse_rtp(empty)).empty());
  // A full descriptor (X, I with a 15-bit picture id, L, T) is read past.
  const Bytes extended = write_rtp({96, true, 3, 0, 1}, Bytes{0x90, 0xE0, 0x81, 0x02, 0x05, 0x40, 42});
  const auto frames = builder.push(*parse_rtp(extended));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, Bytes{42});
}

}  // namespace
}  // namespace tirna::core::video

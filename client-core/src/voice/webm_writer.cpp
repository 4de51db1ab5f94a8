/*
 * Builds a WebM voice note in memory: an EBML header, then one segment with the info, a single
 * Opus track and clusters of packets. Elements are made from the inside out: children gather in a
 * buffer that write_ebml_element wraps with id and size, so a size is known before it is written.
 * Times are in milliseconds and count 20 ms for a packet.
 */
#include "tirna/core/voice/webm_writer.hpp"

#include <bit>
#include <string_view>

namespace tirna::core::voice {
namespace {

constexpr std::uint64_t kCodecDelayScale = 1'000'000'000;  // nanoseconds per second
constexpr std::uint64_t kSeekPreRollNs = 80'000'000;
constexpr std::uint64_t kClusterMs = 5000;
constexpr std::uint64_t kPacketMs = 20;

void append(common::Bytes& out, common::ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Writes the low `count` bytes, highest first as EBML stores numbers: 0x1234 with a count of 3
// gives 00 12 34.
void append_be(common::Bytes& out, std::uint64_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

int min_byte_count(std::uint64_t value) {
  // Starts at 1 so that zero still takes a byte. The limit of 8 is tested first, because shifting
  // a 64-bit value by 64 is undefined.
  int count = 1;
  while (count < 8 && (value >> (8 * count)) != 0) ++count;
  return count;
}

common::Bytes be(std::uint64_t value, int count) {
  common::Bytes out;
  append_be(out, value, count);
  return out;
}

common::Bytes be_min(std::uint64_t value) { return be(value, min_byte_count(value)); }

// EBML floats are big-endian IEEE 754, so the bit pattern is written like an integer.
common::Bytes be_double(double value) { return be(std::bit_cast<std::uint64_t>(value), 8); }

void add(common::Bytes& parent, std::uint32_t id, common::ByteView payload) {
  append(parent, write_ebml_element(id, payload));
}
void add(common::Bytes& parent, std::uint32_t id, std::string_view text) { add(parent, id, common::as_bytes(text)); }

common::Bytes ebml_header() {
  common::Bytes children;
  add(children, 0x4286, be(1, 1));  // EBMLVersion
  add(children, 0x42F7, be(1, 1));  // EBMLReadVersion
  add(children, 0x42F2, be(4, 1));  // EBMLMaxIDLength
  add(children, 0x42F3, be(8, 1));  // EBMLMaxSizeLength
  add(children, 0x4282, "webm");    // DocType
  add(children, 0x4287, be(4, 1));  // DocTypeVersion
  add(children, 0x4285, be(2, 1));  // DocTypeReadVersion
  return write_ebml_element(0x1A45DFA3, children);
}

common::Bytes info(std::size_t packet_count) {
  common::Bytes children;
  add(children, 0x2AD7B1, be(1'000'000, 3));  // TimecodeScale: timestamps in milliseconds
  add(children, 0x4D80, "tirna");             // MuxingApp
  add(children, 0x5741, "tirna");             // WritingApp
  // In TimecodeScale units, so 150 packets give 3000.0 ms.
  add(children, 0x4489, be_double(static_cast<double>(packet_count) * 20.0));  // Duration
  return write_ebml_element(0x1549A966, children);
}

// The Ogg Opus identification header, little-endian as that format defines it.
common::Bytes opus_head(std::uint16_t pre_skip) {
  common::Bytes head(common::as_bytes("OpusHead").begin(), common::as_bytes("OpusHead").end());
  head.push_back(1);  // version
  head.push_back(1);  // channels
  head.push_back(static_cast<std::uint8_t>(pre_skip));
  head.push_back(static_cast<std::uint8_t>(pre_skip >> 8));
  // 48000 is 0xBB80, stored lowest byte first, unlike the EBML numbers around this header.
  for (const std::uint8_t b : {0x80, 0xBB, 0x00, 0x00}) head.push_back(b);  // input rate 48000
  for (const std::uint8_t b : {0x00, 0x00, 0x00}) head.push_back(b);        // gain 0, mapping family 0
  return head;
}

common::Bytes tracks(int lookahead) {
  const auto delay = static_cast<std::uint64_t>(lookahead);
  common::Bytes audio;
  add(audio, 0xB5, be_double(48000.0));  // SamplingFrequency
  add(audio, 0x9F, be(1, 1));            // Channels
  common::Bytes entry;
  add(entry, 0xD7, be(1, 1));                                        // TrackNumber
  add(entry, 0x73C5, be(1, 1));                                      // TrackUID
  add(entry, 0x83, be(2, 1));                                        // TrackType: audio
  add(entry, 0x86, "A_OPUS");                                        // CodecID
  add(entry, 0x63A2, opus_head(static_cast<std::uint16_t>(lookahead)));  // CodecPrivate
  // Multiplying before dividing keeps the fraction of a millisecond: a lookahead of 312 samples
  // gives 6500000 ns.
  add(entry, 0x56AA, be_min(delay * kCodecDelayScale / 48000));      // CodecDelay in nanoseconds
  add(entry, 0x56BB, be(kSeekPreRollNs, 4));                         // SeekPreRoll
  add(entry, 0xE1, audio);
  return write_ebml_element(0x1654AE6B, write_ebml_element(0xAE, entry));
}

common::Bytes cluster(const PacketList& packets, std::size_t index) {
  common::Bytes children;
  // This time counts from the start of the file and a block's from its cluster, so the third
  // packet of cluster 1 plays at 5000 + 40 = 5040 ms. That holds while PACKETS_PER_CLUSTER is
  // kClusterMs / kPacketMs, which is 250.
  add(children, 0xE7, be_min(index * kClusterMs));  // Timecode
  const std::size_t first = index * PACKETS_PER_CLUSTER;
  for (std::size_t i = 0; first + i < packets.size() && i < PACKETS_PER_CLUSTER; ++i) {
    common::Bytes block{0x81};  // track 1
    // Block times are signed 16-bit numbers. Within a 5000 ms cluster the last one is 4980, well
    // inside the range.
    append_be(block, i * kPacketMs, 2);
    block.push_back(0x80);  // keyframe, no lacing
    append(block, packets[first + i]);
    add(children, 0xA3, block);  // SimpleBlock
  }
  return write_ebml_element(0x1F43B675, children);
}

}  // namespace

common::Bytes write_ebml_element(std::uint32_t id, common::ByteView payload) {
  common::Bytes out;
  // EBML ids already contain their own length marker, so they are written as they stand: 0xE7
  // takes one byte, 0x1A45DFA3 four.
  append_be(out, id, min_byte_count(id));
  // As the first byte of a size, 0x01 says that seven value bytes follow. A payload of 5 bytes
  // gets 01, six zero bytes and 05.
  out.push_back(0x01);
  append_be(out, payload.size(), 7);
  append(out, payload);
  return out;
}

common::Bytes write_voice_webm(const PacketList& packets, int lookahead) {
  common::Bytes segment = info(packets.size());
  // Tracks have to come before the clusters: webm_opus_packets ignores blocks until it has found
  // the Opus track.
  append(segment, tracks(lookahead));
  // An empty packet list gives a file without clusters.
  for (std::size_t index = 0; index * PACKETS_PER_CLUSTER < packets.size(); ++index) {
    append(segment, cluster(packets, index));
  }
  common::Bytes file = ebml_header();
  append(file, write_ebml_element(0x18538067, segment));
  return file;
}

}  // namespace tirna::core::voice

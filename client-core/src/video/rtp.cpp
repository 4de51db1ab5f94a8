/*
 * Parses and writes RTP packets and builds the RTCP message that asks a sender for a new key
 * picture. Multi-byte numbers are big-endian and go through read_be and put_be. The parsed payload
 * is a view into the caller's packet, which must outlive it.
 */
#include "tirna/core/video/rtp.hpp"

namespace tirna::core::video {
namespace {

std::uint32_t read_be(const std::uint8_t* in, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

void put_be(common::Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<RtpPacket> parse_rtp(common::ByteView packet) {
  if (packet.size() < 12 || (packet[0] >> 6) != 2) return std::nullopt;
  const bool padding = (packet[0] & 0x20) != 0;
  const bool extension = (packet[0] & 0x10) != 0;
  // The low four bits count the 4-byte contributing source entries: two of them move the payload
  // to 12 + 8 = 20.
  std::size_t offset = 12 + std::size_t{4} * (packet[0] & 0x0F);
  if (offset > packet.size()) return std::nullopt;
  if (extension) {
    if (offset + 4 > packet.size()) return std::nullopt;
    // The extension's length counts 4-byte words after its own 4-byte header, so a length of 1
    // skips 8 bytes.
    offset += 4 + std::size_t{4} * read_be(&packet[offset + 2], 2);
    if (offset > packet.size()) return std::nullopt;
  }
  std::size_t end = packet.size();
  if (padding) {
    const std::size_t pad = packet.back();
    // The last byte counts the padding including itself, so zero is invalid. Padding may fill all
    // the rest, which leaves an empty payload.
    if (pad == 0 || pad > end - offset) return std::nullopt;
    end -= pad;
  }
  RtpPacket out;
  out.header.marker = (packet[1] & 0x80) != 0;
  out.header.payload_type = packet[1] & 0x7F;
  out.header.sequence = static_cast<std::uint16_t>(read_be(&packet[2], 2));
  out.header.timestamp = read_be(&packet[4], 4);
  out.header.ssrc = read_be(&packet[8], 4);
  out.payload = packet.subspan(offset, end - offset);
  return out;
}

common::Bytes write_rtp(const RtpHeader& header, common::ByteView payload) {
  common::Bytes out;
  out.reserve(12 + payload.size());
  // Version 2 with no padding, no extension and no contributing sources, hence the fixed 12-byte
  // header.
  out.push_back(0x80);
  out.push_back(static_cast<std::uint8_t>((header.marker ? 0x80 : 0) | (header.payload_type & 0x7F)));
  put_be(out, header.sequence, 2);
  put_be(out, header.timestamp, 4);
  put_be(out, header.ssrc, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

common::Bytes picture_loss_indication(std::uint32_t sender_ssrc, std::uint32_t media_ssrc) {
  // Version 2, format 1 (PLI), payload-specific feedback (206), length 2 words after the first.
  common::Bytes out{0x81, 206, 0, 2};
  put_be(out, sender_ssrc, 4);
  put_be(out, media_ssrc, 4);
  return out;
}

}  // namespace tirna::core::video

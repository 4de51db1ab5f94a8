/*
 * Writes and reads RTP packets as raw bytes. AudioPacketizer keeps a running header and has
 * rtp_packet put it before each payload; read_rtp checks a received packet's layout and finds its
 * payload. That payload is a view into the caller's bytes, which must outlive it.
 */
#include "tirna/core/calls/rtp.hpp"

#include <sodium.h>

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::calls {

AudioPacketizer::AudioPacketizer(std::uint8_t payload_type, std::uint32_t ssrc)
    : header_{payload_type, static_cast<std::uint16_t>(randombytes_random()), randombytes_random(), ssrc, false} {}

common::Bytes AudioPacketizer::next(common::ByteView payload) {
  auto packet = rtp_packet(header_, payload);
  ++header_.sequence;
  // The clock moves by one frame's samples on every call, so each payload must hold exactly one
  // encoded frame.
  header_.timestamp += voice::FRAME_SAMPLES;
  return packet;
}

common::Bytes rtp_packet(const RtpHeader& header, common::ByteView payload) {
  common::Bytes packet(12 + payload.size());
  // Version 2 with no padding, no extension and no contributing sources, which is why the header
  // is always 12 bytes.
  packet[0] = 0x80;
  packet[1] = static_cast<std::uint8_t>((header.marker ? 0x80 : 0) | (header.payload_type & 0x7f));
  packet[2] = static_cast<std::uint8_t>(header.sequence >> 8);
  packet[3] = static_cast<std::uint8_t>(header.sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<std::uint8_t>(header.timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<std::uint8_t>(header.ssrc >> (24 - 8 * i));
  }
  std::copy(payload.begin(), payload.end(), packet.begin() + 12);
  return packet;
}

std::optional<RtpView> read_rtp(common::ByteView packet) {
  if (packet.size() < 12 || (packet[0] >> 6) != 2) return std::nullopt;
  // For a first byte of 0x92 the low four bits give two contributing sources, so start is 12 + 8 =
  // 20. Its extension bit is set too, and an extension length of one word moves start to 20 + 4 +
  // 4 = 28.
  std::size_t start = 12 + 4 * static_cast<std::size_t>(packet[0] & 0x0f);
  if ((packet[0] & 0x10) != 0) {
    if (packet.size() < start + 4) return std::nullopt;
    start += 4 + 4 * ((static_cast<std::size_t>(packet[start + 2]) << 8) | packet[start + 3]);
  }
  std::size_t end = packet.size();
  if ((packet[0] & 0x20) != 0) {
    // The last byte counts the padding including itself, so zero is invalid. A count above the
    // packet size is refused before the subtraction, which would otherwise wrap.
    if (end == 0 || packet[end - 1] == 0 || packet[end - 1] > end) return std::nullopt;
    end -= packet[end - 1];
  }
  // Catches a source list or extension that runs past the end or into the padding. Equal positions
  // pass and give an empty payload.
  if (start > end) return std::nullopt;
  std::uint32_t timestamp = 0;
  for (int i = 0; i < 4; ++i) timestamp = (timestamp << 8) | packet[4 + i];
  return RtpView{static_cast<std::uint16_t>((packet[2] << 8) | packet[3]), timestamp, packet.subspan(start, end - start)};
}

std::optional<common::ByteView> rtp_payload(common::ByteView packet) {
  auto read = read_rtp(packet);
  if (!read) return std::nullopt;
  return read->payload;
}

}  // namespace tirna::core::calls

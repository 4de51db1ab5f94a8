#pragma once
// The parts of RTP (RFC 3550) and RTCP feedback (RFC 4585) that call video reads and writes
// itself: the fixed header of a packet and the picture-loss request.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"

namespace tirna::core::video {

struct RtpHeader {
  std::uint8_t payload_type = 0;
  bool marker = false;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
};

struct RtpPacket {
  RtpHeader header;
  common::ByteView payload;  // a view into the packet's bytes, without extension and padding
};

// Version 2 packets only; nothing when the CSRC list, the header extension or the padding does
// not fit the bytes.
std::optional<RtpPacket> parse_rtp(common::ByteView packet);

// A version-2 packet with no CSRC, extension or padding.
common::Bytes write_rtp(const RtpHeader& header, common::ByteView payload);

// The RTCP Picture Loss Indication asking `media_ssrc`'s sender for a key frame.
common::Bytes picture_loss_indication(std::uint32_t sender_ssrc, std::uint32_t media_ssrc);

}  // namespace tirna::core::video

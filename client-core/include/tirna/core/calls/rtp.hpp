#pragma once
// The RTP packets a call's tracks carry: one payload (a sealed or plain Opus or VP8 frame) behind
// a fixed header the send loops write.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"

namespace tirna::core::calls {

struct RtpHeader {
  std::uint8_t payload_type = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  bool marker = false;
};

// Version 2, no padding, extension or CSRC.
common::Bytes rtp_packet(const RtpHeader& header, common::ByteView payload);

// The RTP numbering of one outgoing audio track: 20 ms frames at 48 kHz, from a random first
// sequence number and timestamp.
class AudioPacketizer {
 public:
  AudioPacketizer(std::uint8_t payload_type, std::uint32_t ssrc);
  common::Bytes next(common::ByteView payload);

 private:
  RtpHeader header_;
};

// A received packet's numbering and its payload (after the header, its CSRCs and extension,
// without padding); none for a packet too short for what its header announces or not of version 2.
struct RtpView {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  common::ByteView payload;
};
std::optional<RtpView> read_rtp(common::ByteView packet);

// read_rtp's payload alone.
std::optional<common::ByteView> rtp_payload(common::ByteView packet);

}  // namespace tirna::core::calls

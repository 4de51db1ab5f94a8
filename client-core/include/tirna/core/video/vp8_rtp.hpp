#pragma once
// VP8 over RTP (RFC 7741): a frame's bytes (sealed or not, they are opaque here) split into
// packets behind a one-byte payload descriptor, and the receiving side that puts whole frames
// back together from packets that may arrive late, twice or not at all.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/core/video/rtp.hpp"

namespace tirna::core::video {

inline constexpr std::uint32_t kVideoClockRate = 90000;
// Whole packets, so they fit the path's MTU with the transport's own headers.
inline constexpr std::size_t kMaxRtpPacket = 1200;

class Vp8Packetizer {
 public:
  Vp8Packetizer(std::uint8_t payload_type, std::uint32_t ssrc, std::uint16_t first_sequence,
                std::uint32_t first_timestamp);

  // The frame's packets, the last one marked; the next frame's timestamp is later by `duration`.
  std::vector<common::Bytes> packetize(common::ByteView frame, std::chrono::milliseconds duration);

 private:
  RtpHeader header_;
};

struct AssembledFrame {
  common::Bytes bytes;
  std::uint32_t timestamp;
  // Packets went missing between the previous frame given out and this one.
  bool lost_before;
};

class Vp8SampleBuilder {
 public:
  // A gap is waited for until this many newer packets or this many clock ticks have arrived.
  static constexpr std::uint64_t kMaxLate = 128;
  static constexpr std::uint32_t kMaxDelay = 45000;

  // `in_order`: the packets come oldest first and a missing one will not come any more (a jitter
  // buffer before this one has waited for late and retransmitted packets), so a gap is a loss
  // as soon as a later packet shows it.
  explicit Vp8SampleBuilder(bool in_order = false) : in_order_(in_order) {}

  // Every frame this packet completes, in order. Packets older than the last frame given out,
  // repeated packets and packets without a readable descriptor are dropped.
  std::vector<AssembledFrame> push(const RtpPacket& packet);

 private:
  struct Piece {
    std::uint32_t timestamp;
    bool marker;
    bool frame_start;
    common::Bytes payload;
  };
  std::int64_t unwrap(std::uint16_t sequence);
  std::optional<AssembledFrame> take_frame();
  bool waited_too_long() const;
  void skip_to_next_frame();

  bool in_order_;
  std::map<std::int64_t, Piece> pieces_;
  std::optional<std::int64_t> highest_;
  std::int64_t next_ = 0;
  std::uint32_t newest_timestamp_ = 0;
  bool lost_ = false;
};

}  // namespace tirna::core::video

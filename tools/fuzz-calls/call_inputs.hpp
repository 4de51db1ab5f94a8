#pragma once
// What the calls harness and its seed maker agree on: the selector byte that routes an input to
// one reader and the fixed call keys protected frames are sealed and opened with. A series of
// packets in one input is framed as input_series.hpp says.

#include <cstdint>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::fuzz_calls {

enum class Selector : std::uint8_t {
  envelope,      // a call signal message
  sframe,        // one protected media frame
  description,   // a session description from the media server or a peer
  rtp,           // one RTP packet, through both RTP readers
  video,         // a packet series into a plain call's video receiver
  sealed_video,  // a packet series into a protected call's video receiver, in order
  audio,         // a packet series into one Opus decoder
  jitter,        // a series of pushes and ticks of the jitter buffer
  count,
};

inline constexpr std::uint64_t kEpoch = 1;
inline const common::Bytes& epoch_key() {
  static const common::Bytes key(32, 0x11);
  return key;
}
// The sending participant, whose leaf 0 protected frames must name.
inline const common::Uuid& sender() {
  static const common::Uuid id = *common::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  return id;
}

// The jitter buffer's series: one operation a byte, some followed by their arguments.
enum class JitterOp : std::uint8_t {
  push_next,  // the packet after the newest one pushed (sequence + 1, timestamp + 960)
  push_at,    // + 2 bytes sequence step, 4 bytes timestamp step (big-endian, wrapping)
  tick,       // next() at the current time
  wait,       // + 1 byte: the clock moves on by that many ms
  count,
};

}  // namespace tirna::fuzz_calls

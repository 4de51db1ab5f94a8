#pragma once
// The WebM file of a voice note: one Opus track, 250 packets (5 s) to a cluster, every element
// size in the 8-byte form so that nothing needs measuring twice.

#include <cstdint>

#include "tirna/common/bytes.hpp"
#include "tirna/core/voice/packet_list.hpp"

namespace tirna::core::voice {

inline constexpr std::size_t PACKETS_PER_CLUSTER = 250;

// The id big-endian without leading zero bytes, 0x01 and the payload length in 7 bytes, the payload.
common::Bytes write_ebml_element(std::uint32_t id, common::ByteView payload);

// The whole file for these packets (one per 20 ms); `lookahead` is the encoder's, in samples
// at 48 kHz, and becomes the pre-skip and the codec delay.
common::Bytes write_voice_webm(const PacketList& packets, int lookahead);

}  // namespace tirna::core::voice

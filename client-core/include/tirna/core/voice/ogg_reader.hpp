#pragma once
// The Opus packets of an Ogg file, as other clients send voice notes.

#include "tirna/common/bytes.hpp"
#include "tirna/core/voice/packet_list.hpp"

namespace tirna::core::voice {

// Every packet of every logical stream in file order, except the OpusHead (whose pre-skip is
// kept, the last one winning) and OpusTags headers. A damaged or truncated page ends the reading;
// the packets read before it are kept.
OpusPackets ogg_opus_packets(common::ByteView file);

}  // namespace tirna::core::voice

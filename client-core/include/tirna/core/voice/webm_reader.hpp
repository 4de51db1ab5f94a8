#pragma once
// The Opus frames of a WebM file, found by one flat walk over its elements: containers are
// entered (Segment and Cluster also with an unknown size, as live recordings write them), every
// other element is skipped by its size. A damaged tail only shortens the result.

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/voice/packet_list.hpp"

namespace tirna::core::voice {

// The frames of the first A_OPUS track in file order (laced blocks skipped) and the pre-skip of
// the last OpusHead seen (0 without one). Fails with "core-webm-opus-packets-1" for an unknown
// size outside the containers and "core-webm-opus-packets-2" when no Opus track is found.
common::Result<OpusPackets> webm_opus_packets(common::ByteView file);

}  // namespace tirna::core::voice

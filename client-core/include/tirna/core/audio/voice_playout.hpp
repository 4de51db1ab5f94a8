#pragma once
// One participant's voice as the mixer tick takes it: the packets held by a jitter buffer and
// decoded one 20 ms frame per tick. A lost frame is recovered from the next packet's in-band FEC
// when that is here, concealed by the decoder otherwise; a longer gap fades out over 100 ms and
// then stays quiet, and the first frame after it fades in. The delay the buffer gathered is given
// back by dropping silent frames only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/audio/jitter_buffer.hpp"
#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::audio {

// What the ticks played, for tests and benchmarks.
struct PlayoutCounts {
  std::uint64_t played = 0;     // frames from their own packets
  std::uint64_t recovered = 0;  // lost frames recovered from the next packet
  std::uint64_t concealed = 0;  // ticks concealed by the decoder, faded ones included
  std::uint64_t drained = 0;    // silent frames dropped to give delay back
};

class VoicePlayout {
 public:
  using Clock = JitterBuffer::Clock;

  // `decode_failed` begins the diagnostic line of a packet that does not decode.
  static common::Result<VoicePlayout> create(std::string decode_failed);

  void push(VoicePacket packet, Clock::time_point arrival) { buffer_.push(std::move(packet), arrival); }
  // The frame of the tick at `now`: exactly 960 samples, or none when there is nothing to play.
  std::optional<std::vector<std::int16_t>> pull(Clock::time_point now);

  const PlayoutCounts& counts() const noexcept { return counts_; }
  const JitterBuffer& buffer() const noexcept { return buffer_; }

 private:
  VoicePlayout(voice::VoiceDecoder decoder, std::string decode_failed)
      : decoder_(std::move(decoder)), decode_failed_(std::move(decode_failed)) {}

  // One frame of what the decoder gave; none (logged) when it failed.
  std::optional<std::vector<std::int16_t>> decoded(common::Result<std::vector<std::int16_t>> samples);
  // A frame heard from the stream, faded in after a faded gap.
  std::vector<std::int16_t> heard(std::vector<std::int16_t> frame);
  std::optional<std::vector<std::int16_t>> conceal();

  JitterBuffer buffer_;
  voice::VoiceDecoder decoder_;
  std::string decode_failed_;
  int concealed_in_a_row_ = 0;
  float gain_ = 1.0f;  // at the end of the last frame played
  PlayoutCounts counts_;
};

}  // namespace tirna::core::audio

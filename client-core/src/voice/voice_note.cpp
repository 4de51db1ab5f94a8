/*
 * Turns 16-bit samples into a WebM voice note and reads WebM or Ogg notes back into samples.
 * Encoding cuts the samples into frames, runs them through one encoder and gives the packets and
 * the encoder's lookahead to the WebM writer. Decoding picks a reader by the note's first bytes,
 * measures the length from the packet headers, then decodes and cuts off the pre-skip.
 */
#include "tirna/core/voice/voice_note.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "opus_head.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/voice/ogg_reader.hpp"
#include "tirna/core/voice/webm_reader.hpp"
#include "tirna/core/voice/webm_writer.hpp"

namespace tirna::core::voice {
namespace {

common::Result<OpusPackets> read_packets(common::ByteView note) {
  if (begins_with(note, "\x1A\x45\xDF\xA3")) return webm_opus_packets(note);
  if (begins_with(note, "OggS")) return ogg_opus_packets(note);
  return common::fail(common::message_error("core-decode-voice-1"));
}

// The samples the packets decode to, counted from their headers; none once past the longest note.
std::optional<std::size_t> decoded_length(const PacketList& packets) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    total += decoded_sample_count(packets[i]);
    if (total > MAX_VOICE_NOTE_SAMPLES) return std::nullopt;
  }
  return total;
}

}  // namespace

common::Result<common::Bytes> encode_voice_message(std::span<const std::int16_t> samples) {
  auto encoder = new_opus_encoder();
  if (!encoder) return common::fail(std::move(encoder.error()));
  const auto lookahead = encoder->lookahead();
  if (!lookahead) return common::fail(lookahead.error());
  PacketList packets;
  common::Bytes frame(FRAME_BYTES);
  for (std::size_t start = 0; start < samples.size(); start += FRAME_SAMPLES) {
    // Clearing pads a short last frame with silence rather than the previous frame's samples. With
    // frames of 960, 1000 samples give two frames, the second holding 40 samples and 920 zeros.
    std::fill(frame.begin(), frame.end(), 0);
    const std::size_t count = std::min(FRAME_SAMPLES, samples.size() - start);
    for (std::size_t i = 0; i < count; ++i) {
      // Unsigned, so the bytes are plain two's complement: -2 becomes 0xFFFE, stored as FE, FF.
      const auto sample = static_cast<std::uint16_t>(samples[start + i]);
      frame[2 * i] = static_cast<std::uint8_t>(sample);
      frame[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    const auto packet = encode(*encoder, frame);
    if (!packet) return common::fail(packet.error());
    packets.push_back(*packet);
  }
  return write_voice_webm(packets, *lookahead);
}

common::Result<std::vector<std::int16_t>> decode_voice(common::ByteView note) {
  auto packets = read_packets(note);
  if (!packets) return common::fail(std::move(packets.error()));
  if (packets->frames.empty()) return common::fail(common::message_error("core-decode-voice-2"));
  // A packet of a few bytes can stand for 120 ms of sound, so the length is checked before memory
  // is reserved or anything is decoded.
  const auto length = decoded_length(packets->frames);
  if (!length) {
    return common::fail(common::message_error("core-decode-voice-3", {{"minutes", std::to_string(MAX_VOICE_NOTE_MINUTES)}}));
  }
  auto decoder = new_opus_decoder();
  if (!decoder) return common::fail(std::move(decoder.error()));
  std::vector<std::int16_t> samples;
  samples.reserve(*length);
  for (std::size_t i = 0; i < packets->frames.size(); ++i) {
    // A damaged packet only leaves a gap.
    if (const auto decoded = decode_opus_frame(*decoder, packets->frames[i])) {
      samples.insert(samples.end(), decoded->begin(), decoded->end());
    }
  }
  // Cut from the joined samples, as the pre-skip may be longer than the first packet. The minimum
  // keeps the range valid when fewer samples were decoded than it asks for.
  samples.erase(samples.begin(), samples.begin() + std::min<std::size_t>(packets->pre_skip, samples.size()));
  return samples;
}

}  // namespace tirna::core::voice

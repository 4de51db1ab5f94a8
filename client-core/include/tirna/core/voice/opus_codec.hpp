#pragma once
// Opus as every call and voice note uses it: 48 kHz mono 16-bit PCM in 20 ms frames, one frame
// per packet. An encoder or decoder belongs to one stream and one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace tirna::core::voice {

inline constexpr std::int32_t SAMPLE_RATE = 48000;
inline constexpr int CHANNELS = 1;
inline constexpr std::size_t FRAME_SAMPLES = 960;
// The capture frame as the encoder takes it: FRAME_SAMPLES little-endian 16-bit samples.
inline constexpr std::size_t FRAME_BYTES = FRAME_SAMPLES * 2;
inline constexpr std::size_t MAX_PACKET_BYTES = 1500;
// 120 ms, the longest Opus packet.
inline constexpr std::size_t MAX_DECODED_SAMPLES = 5760;

struct OpusEncoderFree {
  void operator()(OpusEncoder* encoder) const noexcept;
};
struct OpusDecoderFree {
  void operator()(OpusDecoder* decoder) const noexcept;
};

class VoiceEncoder {
 public:
  // The bitrate last set on the libopus encoder, in bit/s.
  std::int32_t bitrate() const noexcept { return bitrate_; }

  // Samples at 48 kHz that the encoder delays its output by (the pre-skip of a note).
  common::Result<int> lookahead();

 private:
  friend common::Result<VoiceEncoder> new_opus_encoder(int expected_loss_percent);
  friend common::Result<common::Bytes> encode(VoiceEncoder& encoder, common::ByteView frame);

  std::unique_ptr<OpusEncoder, OpusEncoderFree> encoder_;
  std::uint8_t channels_ = CHANNELS;
  std::int32_t bitrate_ = 0;
};

class VoiceDecoder {
 private:
  friend common::Result<VoiceDecoder> new_opus_decoder();
  friend common::Result<std::vector<std::int16_t>> decode_opus_frame(VoiceDecoder& decoder, common::ByteView packet);
  friend common::Result<std::vector<std::int16_t>> decode_fec(VoiceDecoder& decoder, common::ByteView next_packet);

  std::unique_ptr<OpusDecoder, OpusDecoderFree> decoder_;
};

// VOIP application, in-band FEC on, bitrate of the current voice quality. With a loss the far
// side is expected to see (in percent) above 0, each packet also carries the previous frame at a
// lower rate, which recovers that frame when its own packet is lost.
common::Result<VoiceEncoder> new_opus_encoder(int expected_loss_percent = 0);

// One capture frame (exactly 960 samples; a trailing odd byte is ignored) into one packet of 1 to
// 1500 bytes. A changed voice quality reaches the encoder here, from the next frame on. A wrong
// length fails with "core-encode-1".
common::Result<common::Bytes> encode(VoiceEncoder& encoder, common::ByteView frame);

common::Result<VoiceDecoder> new_opus_decoder();

// The samples of one packet (at most 5760). An empty packet stands for a lost one: it gives one
// concealed 20 ms frame. A failure leaves the decoder usable for the next packet.
common::Result<std::vector<std::int16_t>> decode_opus_frame(VoiceDecoder& decoder, common::ByteView packet);

// The 20 ms frame before `next_packet`, whose own packet was lost, from the in-band FEC that
// `next_packet` carries (concealed when it carries none). `next_packet` itself is decoded next,
// as usual.
common::Result<std::vector<std::int16_t>> decode_fec(VoiceDecoder& decoder, common::ByteView next_packet);

// How many samples decode_opus_frame gives for this packet, read from its header alone: 960 for
// an empty packet, 0 for one that libopus cannot parse (and would refuse to decode).
std::size_t decoded_sample_count(common::ByteView packet);

}  // namespace tirna::core::voice

/*
 * Wraps libopus for voice: encoders turn fixed-size frames of 16-bit PCM into packets, and
 * decoders turn packets, or the loss of one, back into samples. The encoder remembers the bitrate
 * it last took, and encode() compares that with the current audio quality, so a new setting
 * applies from the next frame. Error codes from libopus become errors that name the failed call.
 */
#include "tirna/core/voice/opus_codec.hpp"

#include <opus/opus.h>

#include <string>
#include <string_view>

#include "tirna/common/message_error.hpp"
#include "tirna/core/voice/media_quality.hpp"

namespace tirna::core::voice {
namespace {

// Names the libopus call and gives libopus's own text; a code outside its documented set reads
// as its general internal error.
common::Error opus_failure(std::string_view call, int code) {
  // Error codes are negative, from OPUS_OK at 0 down to OPUS_ALLOC_FAIL at -7, so a -9 would read
  // as the internal error.
  const int known = code <= OPUS_OK && code >= OPUS_ALLOC_FAIL ? code : OPUS_INTERNAL_ERROR;
  return common::Error(std::string(call) + ": " + opus_strerror(known));
}

}  // namespace

void OpusEncoderFree::operator()(OpusEncoder* encoder) const noexcept { opus_encoder_destroy(encoder); }
void OpusDecoderFree::operator()(OpusDecoder* decoder) const noexcept { opus_decoder_destroy(decoder); }

common::Result<VoiceEncoder> new_opus_encoder(int expected_loss_percent) {
  int code = OPUS_OK;
  VoiceEncoder voice;
  voice.encoder_.reset(opus_encoder_create(SAMPLE_RATE, CHANNELS, OPUS_APPLICATION_VOIP, &code));
  if (code != OPUS_OK || !voice.encoder_) return common::fail(opus_failure("opus_encoder_create", code));
  // In-band FEC lets a packet carry a coarse copy of the frame before it, which decode_fec reads.
  // libopus spends bits on it when the expected loss set next is above zero.
  if (code = opus_encoder_ctl(voice.encoder_.get(), OPUS_SET_INBAND_FEC(1)); code != OPUS_OK) {
    return common::fail(opus_failure("OPUS_SET_INBAND_FEC", code));
  }
  if (code = opus_encoder_ctl(voice.encoder_.get(), OPUS_SET_PACKET_LOSS_PERC(expected_loss_percent)); code != OPUS_OK) {
    return common::fail(opus_failure("OPUS_SET_PACKET_LOSS_PERC", code));
  }
  const std::int32_t bitrate = voice_bitrate(audio_quality());
  if (code = opus_encoder_ctl(voice.encoder_.get(), OPUS_SET_BITRATE(bitrate)); code != OPUS_OK) {
    return common::fail(opus_failure("OPUS_SET_BITRATE", code));
  }
  voice.bitrate_ = bitrate;
  return voice;
}

// The delay in samples that the encoder puts before the sound. A voice note stores it as pre-skip,
// so that decoding can cut it off again.
common::Result<int> VoiceEncoder::lookahead() {
  opus_int32 samples = 0;
  if (const int code = opus_encoder_ctl(encoder_.get(), OPUS_GET_LOOKAHEAD(&samples)); code != OPUS_OK) {
    return common::fail(opus_failure("OPUS_GET_LOOKAHEAD", code));
  }
  return static_cast<int>(samples);
}

common::Result<common::Bytes> encode(VoiceEncoder& voice, common::ByteView frame) {
  const std::size_t count = frame.size() / 2;
  // libopus encodes fixed frame durations, so a caller has to pad a short last frame, as
  // encode_voice_message does.
  if (count != FRAME_SAMPLES) {
    return common::fail(common::message_error("core-encode-1", {{"samples", std::to_string(count)}}));
  }
  opus_int16 samples[FRAME_SAMPLES];
  for (std::size_t i = 0; i < FRAME_SAMPLES; ++i) {
    // Joins little-endian bytes whatever the host's byte order: 0x34, 0x12 give 0x1234, and 0xFF,
    // 0xFF give -1.
    samples[i] = static_cast<opus_int16>(frame[2 * i] | (frame[2 * i + 1] << 8));
  }
  // The per-frame check is how a quality change reaches a running call or a note being encoded.
  const std::int32_t bitrate = voice_bitrate(audio_quality());
  if (bitrate != voice.bitrate_) {
    if (const int code = opus_encoder_ctl(voice.encoder_.get(), OPUS_SET_BITRATE(bitrate)); code != OPUS_OK) {
      return common::fail(opus_failure("OPUS_SET_BITRATE", code));
    }
    // Recorded after libopus has accepted it, so a failed change is tried again on the next frame.
    voice.bitrate_ = bitrate;
  }
  common::Bytes packet(MAX_PACKET_BYTES, 0);
  // libopus counts the frame size per channel, hence the division. It returns the packet's length,
  // to which the buffer is then cut.
  const opus_int32 length = opus_encode(voice.encoder_.get(), samples, static_cast<int>(FRAME_SAMPLES / voice.channels_),
                                        packet.data(), static_cast<opus_int32>(packet.size()));
  if (length < 0) return common::fail(opus_failure("opus_encode", length));
  packet.resize(static_cast<std::size_t>(length));
  return packet;
}

common::Result<VoiceDecoder> new_opus_decoder() {
  int code = OPUS_OK;
  VoiceDecoder voice;
  voice.decoder_.reset(opus_decoder_create(SAMPLE_RATE, CHANNELS, &code));
  if (code != OPUS_OK || !voice.decoder_) return common::fail(opus_failure("opus_decoder_create", code));
  return voice;
}

common::Result<std::vector<std::int16_t>> decode_opus_frame(VoiceDecoder& voice, common::ByteView packet) {
  std::vector<std::int16_t> samples(MAX_DECODED_SAMPLES, 0);
  // A lost packet is concealed for one frame's length: libopus fills as many samples as it is
  // asked for, so the whole buffer would conceal 120 ms.
  const int length = packet.empty()
                         ? opus_decode(voice.decoder_.get(), nullptr, 0, samples.data(), static_cast<int>(FRAME_SAMPLES), 0)
                         : opus_decode(voice.decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                                       samples.data(), static_cast<int>(MAX_DECODED_SAMPLES), 0);
  if (length < 0) return common::fail(opus_failure("opus_decode", length));
  // The buffer has room for the longest packet, so it is cut to what was really decoded.
  samples.resize(static_cast<std::size_t>(length));
  return samples;
}

// Rebuilds the lost frame just before `next_packet` from the copy inside it. Call this before
// decoding `next_packet` itself, since decoding moves the decoder's state on. If the packet
// carries no such copy, libopus conceals the loss instead.
common::Result<std::vector<std::int16_t>> decode_fec(VoiceDecoder& voice, common::ByteView next_packet) {
  std::vector<std::int16_t> samples(FRAME_SAMPLES, 0);
  const int length = opus_decode(voice.decoder_.get(), next_packet.data(), static_cast<opus_int32>(next_packet.size()),
                                 samples.data(), static_cast<int>(FRAME_SAMPLES), 1);
  if (length < 0) return common::fail(opus_failure("opus_decode", length));
  samples.resize(static_cast<std::size_t>(length));
  return samples;
}

// Needs no decoder, so a note can be measured before it is decoded. An empty packet counts as one
// frame, matching the concealment in decode_opus_frame, and one libopus cannot parse counts as 0.
std::size_t decoded_sample_count(common::ByteView packet) {
  if (packet.empty()) return FRAME_SAMPLES;
  const int count = opus_packet_get_nb_samples(packet.data(), static_cast<opus_int32>(packet.size()), SAMPLE_RATE);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace tirna::core::voice

#pragma once
// Voice notes: a recording packed as a WebM file with one Opus track, and a received note (WebM
// or Ogg Opus) turned back into samples. Both sides use the call encoder's settings.

#include <cstdint>
#include <span>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::voice {

// The longest note that is decoded: a hostile file of tiny long packets could otherwise make
// gigabytes of samples from a few kilobytes.
inline constexpr std::size_t MAX_VOICE_NOTE_MINUTES = 15;
inline constexpr std::size_t MAX_VOICE_NOTE_SAMPLES = MAX_VOICE_NOTE_MINUTES * 60 * SAMPLE_RATE;

// 48 kHz mono samples, in 20 ms packets at the current voice quality (the last frame padded with
// silence), as a WebM file. Fails only when the encoder does.
common::Result<common::Bytes> encode_voice_message(std::span<const std::int16_t> samples);

// The 48 kHz mono samples of a WebM or Ogg Opus note, its pre-skip removed; packets that do not
// decode are left out. Fails with "core-decode-voice-1" for another format, "core-decode-voice-2"
// without a single Opus packet, "core-decode-voice-3" when the packets would decode to more than
// MAX_VOICE_NOTE_SAMPLES, and with the WebM reader's own errors.
common::Result<std::vector<std::int16_t>> decode_voice(common::ByteView note);

}  // namespace tirna::core::voice

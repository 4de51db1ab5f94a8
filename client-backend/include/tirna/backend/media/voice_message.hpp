#pragma once
// A recorded voice note packed for sending.

#include <cstdint>
#include <span>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

struct VoiceMessageFile {
  std::string name;  // "Voice message (0:02).webm" in the current language
  common::Bytes webm;
};

// 48 kHz mono samples as a WebM file with one Opus track, named by "gui-backend-prepare-voice-message-1"
// with the length rounded up to whole seconds. Fails with the encoder's error.
common::Result<VoiceMessageFile> prepare_voice_message(std::span<const std::int16_t> samples);

}  // namespace tirna::backend

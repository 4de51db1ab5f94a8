/*
 * Encodes recorded samples and returns the result with a text in the current language that
 * contains the duration label. An encoding failure is returned before any text is made.
 */
#include "tirna/backend/media/voice_message.hpp"

#include "tirna/core/voice/duration_label.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend {

common::Result<VoiceMessageFile> prepare_voice_message(std::span<const std::int16_t> samples) {
  auto webm = core::voice::encode_voice_message(samples);
  if (!webm) return common::fail(std::move(webm.error()));
  // The length comes from the number of input samples, not from the encoded data.
  const std::string length = core::voice::voice_duration_label(samples.size());
  return VoiceMessageFile{
      i18n::format_message(i18n::current_language(), "gui-backend-prepare-voice-message-1", {{"tirna_client_core", length}}),
      std::move(*webm)};
}

}  // namespace tirna::backend

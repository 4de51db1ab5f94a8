/*
 * Builds, writes and recognises the note that says whether voice is encrypted; the kind string set
 * on creation is the one parsing looks for.
 */
#include "tirna/core/wire/voice_mode_note.hpp"

#include "payload_record.hpp"

template <>
struct tirna::common::json::Record<tirna::core::VoiceModeNote> {
  using VoiceModeNote = tirna::core::VoiceModeNote;
  static constexpr std::string_view name = "VoiceModeNote";
  static constexpr auto fields = std::tuple{
      field("kind", &VoiceModeNote::kind),
      field("encrypted", &VoiceModeNote::encrypted),
  };
};

namespace tirna::core {

VoiceModeNote new_voice_mode_note(bool encrypted) {
  return {.kind = std::string(kVoiceModeNoteKind), .encrypted = encrypted};
}

// Writes note.kind as given, so a note with another kind would not be recognised by
// parse_voice_mode_note. Notes from new_voice_mode_note carry the right one.
std::string encode_voice_mode_note(const VoiceModeNote& note) {
  return payload_record::compact({{"kind", note.kind}, {"encrypted", note.encrypted}});
}

std::optional<VoiceModeNote> parse_voice_mode_note(std::string_view text) {
  return payload_record::recognise<VoiceModeNote>(text, kVoiceModeNoteKind);
}

}  // namespace tirna::core

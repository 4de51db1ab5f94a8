#pragma once
// The notice that a conversation's calls changed encryption mode ("tirna.voicemode.v1").

#include <optional>
#include <string>
#include <string_view>

namespace tirna::core {

inline constexpr std::string_view kVoiceModeNoteKind = "tirna.voicemode.v1";

struct VoiceModeNote {
  std::string kind;
  bool encrypted = false;  // the conversation's calls are now encrypted
};

VoiceModeNote new_voice_mode_note(bool encrypted);
// Compact JSON: "kind", "encrypted". Cannot fail.
std::string encode_voice_mode_note(const VoiceModeNote& note);
// Recognised as the file reference is; "encrypted" must be a JSON boolean.
std::optional<VoiceModeNote> parse_voice_mode_note(std::string_view text);

}  // namespace tirna::core

#pragma once
// The one-line strip under the chat header while a call of the conversation goes on: who is in
// its room (with speaking marks and playback volumes; a click on a participant opens the volume
// popup) and whether its calls are end-to-end encrypted.

#include "call/call_names.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// " ⏳" while joining, " 🎤" while the user speaks, else nothing.
std::string own_call_mark(bool joined, float own_level);
// " ⏳" while connecting, " 🔊" while speaking, else nothing.
std::string participant_call_mark(const backend::RoomParticipant& participant);
// The room's reported mode when known, else the conversation's setting.
bool strip_shows_encrypted(std::optional<bool> room_encrypted, bool conversation_encrypted);

// Drawn, in its frame and with the gap under it, when the user is in this conversation's room or
// others are in it.
void render_call_strip(UiState& state, const Uuid& conversation, const CallNames& names, const CommandSender& send);

}  // namespace tirna::gui

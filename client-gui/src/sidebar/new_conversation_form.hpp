#pragma once
// The form under the sidebar's header that starts a conversation by names (the typed name checked
// with the node after a 450 ms pause), opens saved messages, or opens a pasted link, id or name.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr std::chrono::milliseconds kLookupPause{450};

enum class LookupState : std::uint8_t { Unknown, Exists, Missing };
// What the last answer says of the typed (trimmed) name; an answer for another name says nothing.
LookupState lookup_state(const UiState& state, std::string_view trimmed);

// One lookup for the text as it stands once 450 ms passed since the last edit.
void look_up_after_pause(UiState& state, MonoTime now, const CommandSender& send);
// Create: starts the conversation and resets the form (closing it).
void create_conversation(UiState& state, const CommandSender& send);
// Open: sends the text as typed unless it is blank, and empties the field.
void open_join_input(UiState& state, const CommandSender& send);

void render_new_conversation_form(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

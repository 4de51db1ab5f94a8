#pragma once
// The header's actions: the conversation menu behind "More" (members, call encryption, export,
// notification level) and the search toggle.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// "none", "mentions" or "all", as the backend last reported the levels; "none" wins when a
// conversation is in both sets.
std::string_view notification_level(const UiState& state, const Uuid& conversation);

// A public channel opens its server's member list; any other conversation, a private channel
// included, its own members window. Either starts afresh.
void open_conversation_members(UiState& state, const Uuid& conversation, const CommandSender& send);

void render_chat_more_menu(UiState& state, const Uuid& conversation, const CommandSender& send);

// The "More" button with its menu, then the search toggle.
void render_chat_header_actions(UiState& state, const Uuid& conversation, const CommandSender& send);

}  // namespace tirna::gui

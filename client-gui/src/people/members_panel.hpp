#pragma once
// The members window of a conversation: its members with their roles, and for the owner and the
// moderators adding, invite links and join requests. The lists belong to the conversation the
// window was opened for, so a command never pairs one conversation with another's members.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Opens the window for `conversation` with its lists emptied and asks for its members.
void open_members_window(UiState& state, const Uuid& conversation, const CommandSender& send);

// The window at the right of the chat view, while it is open for `conversation`; asks once per
// opening for the join requests when the user may manage. Drawn before the view's central panel.
void render_members_window(UiState& state, const Uuid& conversation, const CommandSender& send);

// The window's contents for a viewer of `viewer_role`.
void render_members_panel(UiState& state, std::string_view viewer_role, bool manage, const CommandSender& send,
                          const Uuid& conversation);

}  // namespace tirna::gui

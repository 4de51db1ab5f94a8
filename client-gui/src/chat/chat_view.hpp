#pragma once
// The chat area right of the sidebar: the prompt while no conversation is open; else the header,
// the pinned message, the messages and, in a bottom panel of its own, the composer. Takes the
// window's remaining room, so it comes after every other panel.

#include "app/app.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr std::chrono::milliseconds kActivityPoll{2000};

// The requests the first showing of a conversation makes, once per conversation: its pinned
// message (and, for a channel, its moderated deletions) and its members.
void request_on_first_show(UiState& state, const Uuid& conversation, const CommandSender& send);
// Typing and presence, asked at most every 2 s while a conversation is shown.
void poll_activity(UiState& state, const Uuid& conversation, MonoTime now, const CommandSender& send);

void render_chat(UiState& state, const DesktopHooks& devices, const CommandSender& send);

}  // namespace tirna::gui

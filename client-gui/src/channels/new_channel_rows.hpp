#pragma once
// The rows that make a channel, for those who manage a server's channels: the name with
// "Create", and the private and calls-without-encryption choices.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

void render_create_channel_row(UiState& state, float width, const core::ServerSummary& server, const CommandSender& send);
void render_new_channel_options(UiState& state);

// What Create does: nothing for a name of blanks; else the fields are reset and the command sent.
void create_channel(UiState& state, const core::ServerSummary& server, const CommandSender& send);

}  // namespace tirna::gui

#pragma once
// The add-server window: create a server of one's own, or ask to join one by an invite link.
// Shown while `show_add_server` is set; a send closes it at the end of that frame.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// "Create server": the trimmed name (nothing for a blank one) and the trimmed first channel
// (none when blank, the backend's default then); both fields are emptied. True when sent.
bool create_server_from_form(UiState& state, const CommandSender& send);

// "Open": the trimmed invite link or id, nothing for a blank one; the field is emptied. True when sent.
bool open_server_invite(UiState& state, const CommandSender& send);

void render_server_add_window(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

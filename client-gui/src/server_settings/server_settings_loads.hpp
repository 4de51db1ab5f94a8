#pragma once
// Opening the server settings window and the loads it asks for: the members on opening, then each
// list once, as soon as the viewer's rights call for it.

#include "server_settings/server_rights.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Starts the window afresh for `server` (also when it shows that server already) and asks for
// its members.
void open_server_settings(UiState& state, const common::Uuid& server, const CommandSender& send);

// Each load at most once between two openings, in a fixed order: join requests, roles, reports,
// the moderation lists (bans and log with the kick right, invite links with the invite right).
void send_server_settings_loads(ServerSettingsState& window, const OwnServerRights& rights, const CommandSender& send);

// A tab the viewer has lost the right to falls back to Members.
void correct_server_settings_tab(ServerSettingsState& window, const OwnServerRights& rights);

}  // namespace tirna::gui

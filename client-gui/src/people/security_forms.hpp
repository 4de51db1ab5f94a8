#pragma once
// The settings' security group below the devices: the password change, the problem report, the
// account deletion and the blocked users. The passwords typed here are wiped when they are sent,
// when their form closes and when the change fails.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The four blocks in order; draws into the current group.
void render_security_forms(UiState& state, const CommandSender& send);

void render_password_section(UiState& state, const CommandSender& send);
void render_delete_account_section(UiState& state, const CommandSender& send);
void render_blocked_section(UiState& state, const CommandSender& send);

// Closes both forms and wipes what was typed in them; the main frame calls it while the settings
// window is closed.
void close_security_forms(UiState& state);

}  // namespace tirna::gui

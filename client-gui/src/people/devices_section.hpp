#pragma once
// The settings' devices group: the account's devices with their state and the two-click
// disconnect, the history-transfer requests of new devices with their codes, and asking for a
// transfer to this device.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Draws into the current group; before this device's id is known, only a line saying the list
// comes after sign-in.
void render_devices_section(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

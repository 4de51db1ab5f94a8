#pragma once
// The warning that a new device has signed in to the user's account, at the top of the window
// until the user opens the device list or hides it.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

void render_new_device_banner(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

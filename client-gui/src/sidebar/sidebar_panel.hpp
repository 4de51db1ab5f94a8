#pragma once
// The sidebar beside the rail: the conversation list at home, the open server's header and
// channels when a server is chosen in the rail.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

void render_sidebar_panel(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

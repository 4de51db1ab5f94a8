#pragma once
// The server settings window: the viewer's rights, the loads, the tab column and the shown tab.

#include "server_settings/server_settings_tabs.hpp"

namespace tirna::gui {

// Drawn while the window is open for a server; its close button closes it from the next frame.
void render_server_settings(UiState& state, const CommandSender& send, const PictureChooser& choose_picture);

}  // namespace tirna::gui

#pragma once
// The home menu (the popup of the sidebar's ≡ button) with its profile row and display-name
// editor, and the body of the help window.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

void render_home_menu(UiState& state, const CommandSender& send);

// The own avatar (asked for once per state) beside the display name and "@login".
void render_home_menu_profile_row(UiState& state, const CommandSender& send);
// The display-name field and its Save button.
void render_home_menu_name_editor(UiState& state, const CommandSender& send);
// Whether the field's trimmed text differs from the display name the node last reported.
bool display_name_changed(const UiState& state);

// The help window's body.
void render_help_window();

}  // namespace tirna::gui

#pragma once
// The offer at the end of the status line to update the program in place when the node knows a
// newer version: the button, then the running update, then its failure or the window's close.

#include "app/app.hpp"

namespace tirna::gui {

// Draws into the status line's row, after what it holds.
void render_update_banner(App& app, UiState& state);

}  // namespace tirna::gui

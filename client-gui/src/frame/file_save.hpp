#pragma once
// Saving a received file where the user chooses: the save dialog proposes the file's name (made
// safe to use), a cancel ends silently, and a failure is told on the status line and under the
// file's buttons.

#include "app/app.hpp"
#include "state/ui_state.hpp"

namespace tirna::gui {

// Saves `state.file_to_save`, when one was chosen in this frame.
void save_chosen_file(const App& app, UiState& state);

}  // namespace tirna::gui

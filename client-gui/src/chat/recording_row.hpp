#pragma once
// The recording row that takes the composer's place while a voice note is recorded here, and the
// question asked before a recording in another conversation is thrown away.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

void render_recording_row(UiState& state, const CommandSender& send);

// Shown while `recording_replace_for` is set.
void render_recording_replace_confirm(UiState& state);

}  // namespace tirna::gui

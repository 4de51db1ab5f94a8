#pragma once
// The main frame's dialogs about one message or conversation: the picture viewer, forwarding,
// reporting, and the confirmation before a conversation's calls lose their encryption. Each is
// drawn while its field in the state names what it is about, and closes by itself when that is
// gone.

#include <string>
#include <vector>

#include "app/app.hpp"

namespace tirna::gui {

// One row of the forward dialog; a nil conversation is the Saved Messages not made yet.
struct ForwardTarget {
  Uuid conversation;
  std::string label;
};

// Saved Messages first (the own conversation that is no server channel, else nil), then every
// other conversation in list order.
std::vector<ForwardTarget> forward_targets(const UiState& state);

void render_image_viewer(UiState& state);
void render_forward_dialog(App& app, UiState& state);
void render_report_dialog(App& app, UiState& state);
void render_voice_mode_confirm(App& app, UiState& state);

}  // namespace tirna::gui

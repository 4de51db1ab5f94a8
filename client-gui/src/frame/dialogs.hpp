#pragma once
// The main frame's dialogs about one message or conversation: the picture viewer, forwarding,
// reporting, and the confirmation before a conversation's calls lose their encryption. Each is
// drawn while its field in the state names what it is about, and closes by itself when that is
// gone.

#include <string>
#include <vector>

#include "app/app.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

// One row of the forward dialog; a nil conversation is the Saved Messages not made yet.
struct ForwardTarget {
  Uuid conversation;
  std::string label;
};

// Saved Messages first (the own conversation that is no server channel, else nil), then every
// other conversation in list order.
std::vector<ForwardTarget> forward_targets(const UiState& state);

// The viewer's size of a picture: 85 % of the screen's width or 80 % of its height, whichever
// is smaller, never more than three times the picture.
platform::ui::Vec2 viewer_picture_size(platform::ui::Vec2 picture, platform::ui::Vec2 screen);

// Opens the forward dialog for a message with nothing ticked.
void open_forward_dialog(UiState& state, const Uuid& conversation, std::int64_t message_id);

void render_image_viewer(const App& app, UiState& state);
void render_forward_dialog(App& app, UiState& state);
void render_report_dialog(App& app, UiState& state);
void render_voice_mode_confirm(App& app, UiState& state);

}  // namespace tirna::gui

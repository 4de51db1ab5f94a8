#pragma once
// Sending without the composer's buttons: files dropped on the window and a picture pasted with
// Ctrl+V, each to the conversation open at that moment. A pasted picture waits for the user's yes.

#include <cstdint>
#include <string_view>

#include "app/app.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

// True when the file name's extension (after its last dot; a name whose only dot leads has none)
// is "png", "jpg" or "jpeg" in any letter case: such a file goes as a photo.
bool is_photo_path(std::string_view path);

// Sends the files dropped this frame to the open conversation; without one nothing is sent and
// the status line says to open one.
void handle_dropped_files(App& app, UiState& state);

// While files are dragged over the window: a dark wash over all of it, saying in its middle where
// a drop would go.
void render_drop_overlay(const UiState& state);

// Ctrl+V (V let go while Ctrl is held) with a conversation open and no picture waiting: reads
// the clipboard off the window thread; its picture, when it comes, waits in `pasted_image` for
// the open conversation of the moment of the paste.
void handle_paste_shortcut(UiState& state);

// The preview's size: within 520 × 380 points, never larger than the picture.
platform::ui::Vec2 paste_preview_size(std::uint32_t width, std::uint32_t height);

// The dialog that asks before a pasted picture goes.
void render_paste_confirm(App& app, UiState& state);

}  // namespace tirna::gui

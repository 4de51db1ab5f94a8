/*
 * Turns files dropped on the window into send commands, and a clipboard picture into a pending
 * paste that a dialog confirms. A drop goes out at once, one command for each file. A paste spans
 * several frames: the shortcut starts a read and keeps its future in `clipboard_read`, a later
 * call moves the result into `pasted_image`, and the dialog uploads that as a texture, then sends
 * or drops it. The conversation is stored beside the read and travels with the picture, so
 * switching chats meanwhile does not redirect it.
 */
#include "frame/drops.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <filesystem>

#include "textures/named_texture.hpp"
#include "tirna/common/ascii_case.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "state/ui_state.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

// One factor scales both sides, so the proportions stay: 1040 × 380 gives min(0.5, 1) = 0.5 and so
// 520 × 190, while 100 × 50 is capped at 1 and stays as it is. A zero side divides to infinity,
// which leaves the choice to the other side or the cap.
ui::Vec2 paste_preview_size(std::uint32_t width, std::uint32_t height) {
  const float w = float(width), h = float(height);
  float scale = std::fmin(520 / w, 380 / h);  // a term that is not a number gives way to the other
  if (std::isnan(scale)) scale = 520 / w;
  scale = std::fmin(scale, 1.0f);  // never larger than the picture
  return {w * scale, h * scale};
}

// Only the name is judged; the file is not opened. "Trip.JPG" gives "jpg" and passes, "a.png.zip"
// gives "zip" and fails, and ".png" fails because its dot is at position 0.
bool is_photo_path(std::string_view path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = common::ascii_lower(std::string_view(name).substr(dot + 1));
  return extension == "png" || extension == "jpg" || extension == "jpeg";
}

void handle_dropped_files(App& app, UiState& state) {
  if (!state.selected_conversation) {
    // Nothing is sent, and the user is told why rather than seeing the files vanish.
    if (!ui::dropped_files().empty()) set_status(state, std::string(i18n::tr("gui-app-handle-dropped-files-2")), false);
    return;
  }
  for (const std::string& path : ui::dropped_files()) {
    if (is_photo_path(path))
      app.send(BackendCommand::SendPhoto{*state.selected_conversation, path});
    else
      app.send(BackendCommand::SendFile{*state.selected_conversation, path});
  }
}

void render_drop_overlay(const UiState& state) {
  if (!ui::files_hovering()) return;
  constexpr float kTextSize = 22;
  const std::string_view text =
      i18n::tr(state.selected_conversation ? "gui-app-handle-dropped-files-1" : "gui-app-handle-dropped-files-2");
  ui::foreground_area("drop_overlay", ui::screen_rect(), ui::Color{0, 0, 0, 170}, [&] {
    const ui::Vec2 size = ui::Painter::window().text_size(text, kTextSize);
    const ui::Vec2 room = ui::available_size();
    // Half of the height left over goes above the text: 600 points of room and 30 of text give
    // 285. The floor of 0 keeps the space from turning negative when the window is smaller than
    // the text.
    ui::space(std::max(0.0f, (room.y - size.y) / 2));
    ui::horizontal([&] {
      // A row puts its item gap after the space.
      ui::space(std::max(0.0f, (room.x - size.x) / 2 - ui::style().item_spacing.x));
      ui::TextLook look;
      look.size = kTextSize;
      look.color = ui::white;
      look.wrap = false;
      ui::label(text, look);
    });
  });
}

// Each call does one of two things: while a read is pending it only looks for the answer,
// otherwise it may start a read. A second Ctrl+V during a read is therefore ignored, and so is one
// while a picture waits for its answer.
void handle_paste_shortcut(UiState& state) {
  if (state.clipboard_read) {
    auto& [reading, conversation] = *state.clipboard_read;
    // A wait of zero only asks whether the result is there; calling get() earlier would block the
    // window thread.
    if (reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    auto picture = reading.get();
    // Copied out first, because `conversation` refers into `clipboard_read` and would dangle after
    // the reset.
    const Uuid target = conversation;
    state.clipboard_read.reset();
    // The texture starts empty, as the dialog uploads it when it first draws. A read that found no
    // picture leaves nothing waiting.
    if (picture) state.pasted_image = PastedImage{std::nullopt, std::move(picture->rgba), picture->width, picture->height, target};
    return;
  }
  if (!state.selected_conversation || state.pasted_image || !state.read_clipboard_image) return;
  if (!ui::key_released(ui::Key::V, {.ctrl = true})) return;
  state.clipboard_read.emplace(state.read_clipboard_image(), *state.selected_conversation);
  ui::request_redraw_after(std::chrono::milliseconds(50));  // to look at the answer soon
}

void render_paste_confirm(App& app, UiState& state) {
  if (!state.pasted_image) return;
  PastedImage& picture = *state.pasted_image;
  // Uploaded once and kept in the state, so later frames of the same dialog reuse the texture.
  if (!picture.texture) {
    backend::DecodedImage pixels{picture.width, picture.height, picture.rgba};
    auto loaded = upload_texture("pasted_image", pixels);
    if (!loaded) {
      // No size, one beyond what the screen can hold, or bytes that do not match it: neither
      // shown nor sent, and said so.
      set_status(state, loaded.error().text(), true);
      state.pasted_image.reset();
      return;
    }
    picture.texture = std::move(loaded->texture);
  }
  // Set by the button and acted on after the modal returns, because the dialog's body still draws
  // from the picture that sending takes away.
  bool send = false;
  const ui::Vec2 preview = paste_preview_size(picture.width, picture.height);
  ui::ModalOptions options;
  // Wide enough for the title on one line, and for the preview with the dialog's margins.
  options.width = std::max(420.0f, preview.x + 4 * ui::style().window_margin);
  const auto response = ui::modal("paste_confirm", options, [&] {
    ui::heading(i18n::tr("gui-app-render-paste-confirm-1"));
    ui::image(picture.texture->id(), preview, ui::Corners::all(6));
    ui::label(std::to_string(picture.width) + " × " + std::to_string(picture.height));
    ui::horizontal([&] {
      send = ui::button(i18n::tr("gui-app-render-paste-confirm-2")).clicked;
      if (ui::button(i18n::tr("gui-app-render-chat-33")).clicked) ui::close_modal();
    });
  });
  if (send) {
    // Moved out before the reset, which would destroy the pixels that the command needs.
    PastedImage taken = std::move(*state.pasted_image);
    state.pasted_image.reset();
    app.send(BackendCommand::SendPastedImage{taken.conversation, std::move(taken.rgba), taken.width, taken.height});
  } else if (ui::modal_close_requested(response)) {
    state.pasted_image.reset();
  }
}

}  // namespace tirna::gui

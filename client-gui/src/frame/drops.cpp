#include "frame/drops.hpp"

#include <algorithm>
#include <filesystem>

#include "textures/named_texture.hpp"
#include "tirna/common/ascii_case.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

// The largest size within `limit` with the picture's proportions, never enlarged.
ui::Vec2 fit(float width, float height, float limit) {
  const float scale = std::min({1.0f, limit / std::max(width, 1.0f), limit / std::max(height, 1.0f)});
  return {width * scale, height * scale};
}

}  // namespace

bool is_photo_path(std::string_view path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = common::ascii_lower(std::string_view(name).substr(dot + 1));
  return extension == "png" || extension == "jpg" || extension == "jpeg";
}

void handle_dropped_files(App& app, UiState& state) {
  if (!state.selected_conversation) return;
  for (const std::string& path : ui::dropped_files()) {
    if (is_photo_path(path))
      app.send(BackendCommand::SendPhoto{*state.selected_conversation, path});
    else
      app.send(BackendCommand::SendFile{*state.selected_conversation, path});
  }
}

void handle_paste_shortcut(UiState& state) {
  if (state.clipboard_read) {
    auto& [reading, conversation] = *state.clipboard_read;
    if (reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    auto picture = reading.get();
    const Uuid target = conversation;
    state.clipboard_read.reset();
    if (picture) state.pasted_image = PastedImage{std::nullopt, std::move(picture->rgba), picture->width, picture->height, target};
    return;
  }
  if (!state.selected_conversation || state.pasted_image || !state.read_clipboard_image) return;
  if (!ui::modifiers().ctrl || !ui::key_pressed(ui::Key::V)) return;
  state.clipboard_read.emplace(state.read_clipboard_image(), *state.selected_conversation);
  ui::request_redraw_after(std::chrono::milliseconds(50));  // to look at the answer soon
}

void render_paste_confirm(App& app, UiState& state) {
  if (!state.pasted_image) return;
  PastedImage& picture = *state.pasted_image;
  if (!picture.texture) {
    backend::DecodedImage pixels{picture.width, picture.height, picture.rgba};
    auto loaded = upload_texture("pasted_image", pixels);
    if (!loaded) {
      state.pasted_image.reset();  // pixels that do not match their size cannot be shown or sent
      return;
    }
    picture.texture = std::move(loaded->texture);
  }
  bool send = false;
  ui::ModalOptions options;
  options.width = 420;
  const auto response = ui::modal("paste_confirm", options, [&] {
    ui::heading(i18n::tr("gui-app-render-paste-confirm-1"));
    ui::space(8);
    ui::image(picture.texture->id(), fit(float(picture.width), float(picture.height), 380));
    ui::space(8);
    send = ui::button(i18n::tr("gui-app-render-paste-confirm-2")).clicked;
  });
  if (send) {
    PastedImage taken = std::move(*state.pasted_image);
    state.pasted_image.reset();
    app.send(BackendCommand::SendPastedImage{taken.conversation, std::move(taken.rgba), taken.width, taken.height});
  } else if (ui::modal_close_requested(response)) {
    state.pasted_image.reset();
  }
}

}  // namespace tirna::gui

/*
 * Draws the picker's three sections and acts on a click: emoji are added to the end of the draft,
 * a sticker goes straight to the backend. Each section works in two passes, first measuring every
 * button, then letting wrapped_row place them and call back with an index to draw. The server
 * sections ask for missing images while measuring and show a text button until the texture is in
 * the state. A conversation without a server gets only the quick emoji.
 */
#include "chat/emoji_picker.hpp"

#include <string>
#include <vector>

#include "tirna/core/wire/sticker.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/wrapped_row.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

constexpr float kSpacing = 4;
// Added on each side of a picture, so a 22 emoji takes 28 and a 56 sticker 62. The grids' width
// sums and image_button both rely on it.
constexpr float kButtonPadding = 3;

// Returns a reference, so the empty list has to be static to outlive the call.
const std::vector<core::ServerEmoji>& server_list(const UuidMap<std::vector<core::ServerEmoji>>& lists,
                                                  const std::optional<Uuid>& server) {
  static const std::vector<core::ServerEmoji> kNone;
  if (!server) return kNone;
  const auto found = lists.find(*server);
  return found == lists.end() ? kNone : found->second;
}

// Shared by measuring and drawing; with different looks the buttons would not fit the widths given
// to wrapped_row.
ui::ButtonLook plain_look() { return {}; }

// A picture in a button-like square; `label` names it for the accessibility tree.
ui::Response image_button(std::string_view id, const ui::Texture& texture, float side, std::string_view label) {
  ui::set_next_accessible_label(label);
  const float outer = side + 2 * kButtonPadding;
  const ui::Response r = ui::hit_area(id, {outer, outer});
  const ui::Painter painter = ui::Painter::window();
  // Painted before the picture so that the highlight lies beneath it.
  if (r.hovered) painter.rect_filled(r.rect, ui::style().hovered.weak_bg_fill, ui::Corners::all(4));
  const ui::Vec2 inset{kButtonPadding, kButtonPadding};
  painter.image(texture.id(), {r.rect.min + inset, r.rect.max - inset}, 2);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  return r;
}

ui::TextLook small_weak() {
  ui::TextLook look;
  look.style = ui::TextStyle::Small;
  look.tone = ui::Tone::Weak;
  return look;
}

void render_server_emoji_grid(UiState& state, const std::vector<core::ServerEmoji>& emoji, float room,
                              const CommandSender& send) {
  std::vector<float> widths;
  for (const core::ServerEmoji& e : emoji) {
    // insert reports true only for a new id, so the request goes out once although this runs every
    // frame. If no image arrives, the button with the name stays usable.
    if (state.emoji_requested.insert(e.id).second) send(BackendCommand::FetchEmojiImage{e.id});
    // Makes the same choice between picture and text as the drawing pass below; the two must stay
    // in step.
    widths.push_back(state.emoji_textures.contains(e.id) ? 22 + 2 * kButtonPadding
                                                         : ui::button_size(":" + e.name + ":", plain_look()).x);
  }
  wrapped_row(widths, room, kSpacing, [&](std::size_t i) {
    const core::ServerEmoji& e = emoji[i];
    const std::string name = ":" + e.name + ":";
    // The index keeps the buttons apart even if two emoji share a name.
    ui::with_id("emoji-" + std::to_string(i), [&] {
      const auto texture = state.emoji_textures.find(e.id);
      ui::Response r;
      if (texture != state.emoji_textures.end()) {
        r = image_button("emoji", texture->second, 22, name);
      } else {
        r = ui::button(name, plain_look());
      }
      ui::hover_text(r, name);
      // An emoji named wave adds ":wave: ", with a space after it. The quick emoji add no space.
      if (r.clicked) state.composer_text += name + " ";
    });
  });
}

void render_quick_emoji_row(UiState& state, float room) {
  ui::ButtonLook look;
  look.text.size = 16;
  std::vector<float> widths;
  for (const std::string_view emoji : kQuickEmoji) widths.push_back(ui::button_size(emoji, look).x);
  wrapped_row(widths, room, kSpacing, [&](std::size_t i) {
    if (ui::button(kQuickEmoji[i], look).clicked) state.composer_text += kQuickEmoji[i];
  });
}

void render_sticker_grid(UiState& state, const std::vector<core::ServerEmoji>& stickers, float room, const Uuid& server,
                         const Uuid& conversation, const CommandSender& send) {
  std::vector<float> widths;
  for (const core::ServerEmoji& s : stickers) {
    // Stickers keep their own set of requested ids and their own textures, apart from the emoji.
    if (state.stickers_requested.insert(s.id).second) send(BackendCommand::FetchStickerImage{s.id});
    widths.push_back(state.sticker_textures.contains(s.id) ? 56 + 2 * kButtonPadding
                                                           : ui::button_size("🖼 " + s.name, plain_look()).x);
  }
  wrapped_row(widths, room, kSpacing, [&](std::size_t i) {
    const core::ServerEmoji& s = stickers[i];
    const std::string label = "sticker:" + s.name;
    ui::with_id("sticker-" + std::to_string(i), [&] {
      const auto texture = state.sticker_textures.find(s.id);
      ui::Response r;
      if (texture != state.sticker_textures.end()) {
        r = image_button("sticker", texture->second, 56, label);
      } else {
        ui::set_next_accessible_label(label);
        r = ui::button("🖼 " + s.name, plain_look());
      }
      ui::hover_text(r, s.name);
      if (!r.clicked) return;
      // Sent as a plain message: a pending reply waits for the next text.
      send(BackendCommand::SendMessage{conversation, core::sticker_payload(server, s.id, s.name), std::nullopt, false});
      // A sticker is a finished message, so the picker closes. Emoji leave it open for picking
      // several.
      state.picker_open = false;
    });
  });
}

}  // namespace

void render_chat_picker_panel(UiState& state, const Uuid& conversation, const CommandSender& send) {
  std::optional<Uuid> server;
  if (const auto found = state.channel_servers.find(conversation); found != state.channel_servers.end())
    server = found->second;
  // Copies: a click's answer may replace the lists, never under this frame.
  const std::vector<core::ServerEmoji> emoji = server_list(state.server_emojis, server);
  const std::vector<core::ServerEmoji> stickers = server_list(state.server_stickers, server);
  ui::FrameLook look;
  look.margins = ui::Margins::all(6);
  look.radius = ui::Corners::all(6);
  look.fill = ui::style().extreme_bg;
  look.width = ui::available_size().x;
  // The rows must wrap inside the frame's margins: a width of 500 leaves 488.
  const float room = look.width - look.margins.left - look.margins.right;
  ui::frame("chat-picker", look, [&] {
    // The heading and the separator belong to the section, so an empty list leaves no stray line.
    if (!emoji.empty()) {
      ui::label(i18n::tr("gui-app-render-chat-39"), small_weak());
      render_server_emoji_grid(state, emoji, room, send);
      ui::separator();
    }
    render_quick_emoji_row(state, room);
    // The server is tested as well because it is dereferenced for the sticker's payload.
    if (server && !stickers.empty()) {
      ui::separator();
      ui::label(i18n::tr("gui-stickers-title"), small_weak());
      render_sticker_grid(state, stickers, room, *server, conversation, send);
    }
  });
}

}  // namespace tirna::gui

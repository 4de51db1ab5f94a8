/*
 * Draws avatars from a map of loaded textures and sends a fetch for each id not yet requested. The
 * caller owns the map and the set of requested ids, so a picture shows up once it is in the map.
 */
#include "people/avatars.hpp"

#include <string>

#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

void draw_avatar(const UuidMap<ui::Texture>& avatars, const Uuid& id, float size) {
  if (const auto picture = avatars.find(id); picture != avatars.end()) {
    ui::image(picture->second.id(), {size, size});
    return;
  }
  const ui::Response cell = ui::hit_area("avatar-" + id.to_string(), {size, size});
  const ui::Painter painter = ui::Painter::window();
  const float text_size = 0.8f * size;
  const ui::Vec2 measured = painter.text_size("👤", text_size);
  // Subtracting half the measured size centres the glyph. At size 40 the text size is 32.
  painter.text(cell.rect.center() - measured * 0.5f, "👤", ui::style().text(), text_size);
}

}  // namespace

void user_avatar(const UuidMap<ui::Texture>& avatars, UuidSet& requested, const CommandSender& send, const Uuid& user,
                 float size) {
  // The insert succeeds only for a new id, so redrawing each frame sends no further requests, even
  // while the picture is still missing.
  if (requested.insert(user).second) send(BackendCommand::FetchUserAvatar{user});
  draw_avatar(avatars, user, size);
}

void server_avatar(const UuidMap<ui::Texture>& avatars, UuidSet& requested, const CommandSender& send,
                   const Uuid& server, float size) {
  if (requested.insert(server).second) send(BackendCommand::FetchServerAvatar{server});
  draw_avatar(avatars, server, size);
}

void request_safety_number(SafetyNumberPopup& popup, const CommandSender& send, std::string_view username) {
  send(BackendCommand::ComputeSafetyNumber{std::string(username)});
  // The new popup is complete before the assignment, so `username` may point into the old one.
  popup = SafetyNumberPopup{std::string(username), std::nullopt, true};
}

}  // namespace tirna::gui

#include "server_settings/avatars.hpp"

#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

void user_avatar(UiState& state, const Uuid& user, std::string_view name, float size, const CommandSender& send) {
  if (state.avatars_requested.insert(user).second) send(BackendCommand::FetchUserAvatar{user});
  const ui::Response area = ui::hit_area("avatar/" + user.to_string(), {size, size});
  const ui::Painter painter = ui::Painter::window();
  if (const auto picture = state.user_avatars.find(user); picture != state.user_avatars.end()) {
    painter.image(picture->second.id(), area.rect, size / 2);
    return;
  }
  const AvatarColours& colours = AVATAR_COLOURS[avatar_colour_index(user)];
  painter.circle_filled(area.rect.center(), size / 2, colours.fill);
  const std::string initials = avatar_initials(name);
  const float text_size = size * 0.45f;
  painter.text(area.rect.center() - painter.text_size(initials, text_size) * 0.5f, initials, colours.text, text_size);
}

void server_avatar(UiState& state, const Uuid& server, float size, const CommandSender& send) {
  if (state.server_avatars_requested.insert(server).second) send(BackendCommand::FetchServerAvatar{server});
  if (const auto picture = state.server_avatars.find(server); picture != state.server_avatars.end()) {
    ui::image(picture->second.id(), {size, size}, ui::Corners::all(size / 2));
    return;
  }
  const ui::Response area = ui::hit_area("server-avatar/" + server.to_string(), {size, size});
  const ui::Painter painter = ui::Painter::window();
  const std::string_view glyph = "👤";
  const float glyph_size = size * 0.8f;
  painter.text(area.rect.center() - painter.text_size(glyph, glyph_size) * 0.5f, glyph, ui::style().text(), glyph_size);
}

}  // namespace tirna::gui

#include "sidebar/saved_messages_avatar.hpp"

#include <array>

namespace tirna::gui {

namespace ui = platform::ui;

void paint_saved_messages_avatar(const ui::Painter& painter, ui::Rect rect, ui::Color color) {
  const float radius = rect.width() / 2;
  const ui::Vec2 center = rect.center();
  painter.circle_filled(center, radius, color);
  // The bookmark on a 24-unit grid over the central square whose side is the radius.
  const ui::Vec2 origin = center - ui::Vec2{radius / 2, radius / 2};
  const float unit = radius / 24;
  const auto at = [&](float x, float y) { return origin + ui::Vec2{x * unit, y * unit}; };
  // Two convex pieces, since the notch makes the whole outline concave.
  const std::array<ui::Vec2, 4> body = {at(6, 3.5f), at(18, 3.5f), at(18, 21), at(12, 16.4f)};
  const std::array<ui::Vec2, 3> tail = {at(6, 3.5f), at(12, 16.4f), at(6, 21)};
  painter.convex_filled(body, ui::white);
  painter.convex_filled(tail, ui::white);
}

}  // namespace tirna::gui

#include "rail/rail_item.hpp"

#include "sidebar/row_texts.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

std::string rail_item_label(std::string_view label, std::uint64_t unread) {
  if (unread == 0) return std::string(label);
  return i18n::format_message(i18n::current_language(), "gui-app-rail-item-1",
                              {{"label", std::string(label)}, {"unread", std::to_string(unread)}});
}

float rail_badge_radius(std::uint64_t unread) { return unread < 10 ? 8 : 10; }

ui::Response rail_item(const RailItem& item) {
  ui::set_next_accessible_label(rail_item_label(item.label, item.unread));
  const ui::Response r = ui::hit_area(std::string("rail-") + std::string(item.label), {48, 48});
  const ui::Painter painter = ui::Painter::window();
  if (!painter.visible(r.rect)) return r;
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const float radius = item.selected || r.hovered ? 14 : 24;
  if (item.picture) {
    painter.image(item.picture, r.rect, radius);
  } else {
    painter.rect_filled(r.rect, item.fill, ui::Corners::all(radius));
    const ui::Vec2 size = painter.text_size(item.glyph, 18);
    painter.text(r.rect.center() - size * 0.5f, item.glyph, ui::text_on_fill(item.fill), 18);
  }
  const float x0 = r.rect.min.x, cy = r.rect.center().y;
  if (item.selected)
    painter.rect_filled({{x0 - 6, cy - 14}, {x0 - 2, cy + 14}}, ui::style().strong_text,
                        ui::Corners::all(2));
  if (item.unread > 0) {
    const std::string text = badge_text(item.unread);
    const ui::Vec2 center = r.rect.max - ui::Vec2{6, 6};
    painter.circle_filled(center, rail_badge_radius(item.unread), ui::rgb(0xD93F3F));
    const ui::Vec2 size = painter.text_size(text, 11);
    painter.text(center - size * 0.5f, text, ui::white, 11);
  }
  return r;
}

}  // namespace tirna::gui

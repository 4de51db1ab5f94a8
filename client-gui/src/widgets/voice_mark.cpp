/*
 * Draws the shield as strokes computed from the square it is given, so it needs no picture file.
 * voice_open_mark reserves the square, paints the unencrypted form into it and attaches its texts.
 */
#include "widgets/voice_mark.hpp"

#include <array>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

void paint_voice_mark_icon(const ui::Painter& painter, ui::Rect square, ui::Color color, bool encrypted) {
  const float s = square.width() / 24.0f;
  // In a square 48 wide s is 2, so the shield's top (12, 3.5) lands 24 right of and 7 below the
  // corner. Height is scaled by the width too.
  const auto at = [&](float x, float y) { return ui::Vec2{square.min.x + x * s, square.min.y + y * s}; };
  float stroke = 1.8f * s;
  if (stroke <= 0 || color == ui::transparent) stroke = 0;
  const std::array<ui::Vec2, 10> shield = {at(12, 3.5f), at(19, 6),  at(19, 11.5f), at(18.4f, 15), at(16, 18.3f),
                                           at(12, 20.5f), at(8, 18.3f), at(5.6f, 15), at(5, 11.5f),  at(5, 6)};
  if (stroke > 0) painter.polyline(shield, color, stroke, true);
  if (encrypted) {
    const std::array<ui::Vec2, 3> check = {at(9, 12), at(11.2f, 14.2f), at(15.2f, 10)};
    if (stroke > 0) painter.polyline(check, color, stroke, false);
  } else if (1.8f * s > 0) {
    painter.line(at(4, 4), at(20, 20), color, 1.8f * s);
  }
}

ui::Color calls_open_color() { return ui::dark_mode() ? ui::rgb(0xE0A83C) : ui::rgb(0x9C6C14); }

void voice_open_mark(float side) {
  // Set before hit_area, because it names the next widget; the painted strokes carry no text of
  // their own.
  ui::set_next_accessible_label(i18n::tr("gui-voice-open-mark"), ui::Role::Text);
  const ui::Response r = ui::hit_area("voice-open-mark", {side, side});
  paint_voice_mark_icon(ui::Painter::window(), r.rect, calls_open_color(), false);
  ui::hover_text(r, i18n::tr("gui-voice-open-mark"));
}

}  // namespace tirna::gui

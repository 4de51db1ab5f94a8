/*
 * Each function starts from the kit's default look and overrides only some fields, so the others
 * follow the kit's defaults. small and sized build on text, while colored, unwrapped and box begin
 * with a fresh look.
 */
#pragma once
// The few text and frame looks the shell's screens use, built field by field.

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui::looks {

namespace ui = platform::ui;

inline ui::TextLook text(ui::Tone tone, ui::TextStyle style = ui::TextStyle::Body) {
  ui::TextLook look;
  look.tone = tone;
  look.style = style;
  return look;
}
inline ui::TextLook small(ui::Tone tone = ui::Tone::Normal) { return text(tone, ui::TextStyle::Small); }
inline ui::TextLook sized(float size, ui::Tone tone, ui::Face face = ui::Face::Regular) {
  ui::TextLook look = text(tone);
  look.size = size;
  look.face = face;
  return look;
}
inline ui::TextLook colored(ui::Color color) {
  ui::TextLook look;
  look.color = color;
  return look;
}
inline ui::TextLook unwrapped() {
  ui::TextLook look;
  look.wrap = false;
  return look;
}
// One margin serves all four sides and one radius all four corners; a fill of nullopt is passed on
// as it is.
inline ui::FrameLook box(std::optional<ui::Color> fill, float margin, float radius, float width = 0) {
  ui::FrameLook look;
  look.fill = fill;
  look.margins = ui::Margins::all(margin);
  look.radius = ui::Corners::all(radius);
  look.width = width;
  return look;
}

}  // namespace tirna::gui::looks

/*
 * Turns a palette key into the kit's colours, spacing, corners and text sizes. A colour set is
 * picked from the key and the record's own dark flag, then spread over the widget states. Every
 * field written is set from constants, the kit's defaults or the chosen set, not from its earlier
 * value in the record, so palettes can be switched in any order.
 */
#include "settings/palette_style.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

// The sets below are filled by position, so a change in the order of these members must be made in
// each of them too.
struct ColourSet {
  ui::Color text, strong_text, weak_text, accent, surface, panel, window, selection;
};

constexpr ColourSet kClassic{ui::rgb(0xB0BDBA), ui::rgb(0xE8EFED), ui::rgb(0x8A9895), ui::rgb(0x4FA69E),
                             ui::rgb(0x1F2726), ui::rgb(0x161C1B), ui::rgb(0x121716), ui::rgb(0x0E4744)};
constexpr ColourSet kGraphite{ui::rgb(0xBDB7AF), ui::rgb(0xEEEBE6), ui::rgb(0xA09A92), ui::rgb(0x5FAE9F),
                              ui::rgb(0x302E2B), ui::rgb(0x242321), ui::rgb(0x1F1E1C), ui::rgb(0x283A36)};
constexpr ColourSet kSlate{ui::rgb(0xB3BAC1), ui::rgb(0xE9ECEF), ui::rgb(0x8F979F), ui::rgb(0x55AEA5),
                           ui::rgb(0x282D32), ui::rgb(0x1E2226), ui::rgb(0x1A1D21), ui::rgb(0x164B47)};
constexpr ColourSet kBlue{ui::rgb(0xAAB4BE), ui::rgb(0xF5F5F5), ui::rgb(0x8699AE), ui::rgb(0x649BD0),
                          ui::rgb(0x242F3D), ui::rgb(0x17212B), ui::rgb(0x17212B), ui::rgb(0x2B5278)};
constexpr ColourSet kLight{ui::rgb(0x4A4F56), ui::rgb(0x1E2124), ui::rgb(0x62676D), ui::rgb(0x276A62),
                           ui::rgb(0xECEEF0), ui::rgb(0xFFFFFF), ui::rgb(0xF2F3F5), ui::rgb(0x0E4744)};

// The light look is decided before the key is read: "blue" with `dark` false gives `kLight`. An
// unknown key in the dark look falls back to `kClassic`.
const ColourSet& colour_set(std::string_view key, bool dark) {
  if (!dark) return kLight;
  if (key == "graphite") return kGraphite;
  if (key == "slate") return kSlate;
  if (key == "blue") return kBlue;
  return kClassic;
}

constexpr float kTextScale = 1.05f;
constexpr float kSmallTextSize = 11;
constexpr float kRounding = 8;

}  // namespace

void apply_palette_style(std::string_view key, ui::StyleRecord& r) {
  r.item_spacing = {8, 8};
  r.button_padding = {10, 6};
  r.window_margin = 12;

  // Both records start from the dark style's sizes, so text is equally large in either look.
  // Without this reset each call would enlarge it by another 5 percent.
  r.text_sizes = ui::default_dark_style().text_sizes;
  for (float& size : r.text_sizes) size *= kTextScale;
  // Must follow the loop, which would otherwise scale 11 to 11.55.
  r.text_sizes[static_cast<std::size_t>(ui::TextStyle::Small)] = kSmallTextSize;

  for (ui::WidgetVisuals* v : {&r.noninteractive, &r.inactive, &r.hovered, &r.active, &r.open}) v->rounding = kRounding;
  r.window_rounding = kRounding;
  r.menu_rounding = kRounding;

  // The flag comes from the record itself, so one key can give different sets for the two records.
  const ColourSet& c = colour_set(key, r.dark);
  r.noninteractive.fg = r.inactive.fg = c.text;
  // Widgets under the pointer, pressed or open get the stronger text, which sets them apart from
  // those at rest.
  r.hovered.fg = r.active.fg = r.open.fg = r.strong_text = c.strong_text;
  r.weak_text = c.weak_text;
  r.hyperlink = c.accent;
  r.inactive.bg_fill = r.inactive.weak_bg_fill = r.faint_bg = r.extreme_bg = c.surface;
  r.panel_fill = c.panel;
  r.window_fill = c.window;
  r.selection_bg = r.active.weak_bg_fill = c.selection;
  // Hover and press are shades of the accent, 0.35 and 0.55 of it, so a new palette needs no
  // colours of its own for them.
  r.hovered.bg_fill = ui::scaled_linear(c.accent, 0.35f);
  r.active.bg_fill = ui::scaled_linear(c.accent, 0.55f);
  // Derived from the fill, so the contrast follows the palette's selection colour.
  r.selection_stroke = ui::text_on_fill(c.selection);
}

void apply_style(const Palette& palette) {
  apply_palette_style(palette.name, ui::dark_style_record());
  apply_palette_style(palette.name, ui::light_style_record());
}

}  // namespace tirna::gui

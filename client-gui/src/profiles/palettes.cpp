/*
 * Holds the built-in colour palettes and finds one by name. The table is built on first use and
 * lives until the program ends, so references to its entries stay valid.
 */
#include "profiles/palettes.hpp"

namespace tirna::gui {

namespace {

// Takes the bytes from the highest down, alpha last; each cast keeps the low 8 bits. For
// 0x0E4744FF the shift by 16 gives 0x0E47, of which 0x47 remains as green.
constexpr platform::ui::Color palette_color(std::uint32_t rgba) {
  return {std::uint8_t(rgba >> 24), std::uint8_t(rgba >> 16), std::uint8_t(rgba >> 8), std::uint8_t(rgba)};
}

}  // namespace

const std::array<Palette, 4>& palettes() {
  // The colours are given by position, so their order must follow the members of Palette. The
  // first entry is also the fallback for unknown names.
  static const std::array<Palette, 4> table = {{
      {"classic", {palette_color(0x0F1413FF), palette_color(0x1F2726FF), palette_color(0x0E4744FF), palette_color(0xEAF6F4FF), palette_color(0x8A9895FF), palette_color(0x9EA6A5AD), palette_color(0x1C2323EB), palette_color(0xDFE6E4FF), palette_color(0x0810101A), palette_color(0x0C1A1929), palette_color(0x1F1F1F1F), palette_color(0x4FA69EFF)}},
      {"graphite", {palette_color(0x211F1DFF), palette_color(0x302E2BFF), palette_color(0x283A36FF), palette_color(0xE8F0EDFF), palette_color(0xA09A92FF), palette_color(0xA3BDB6FF), palette_color(0x2C2A27EB), palette_color(0xE6E1DAFF), palette_color(0x0911101A), palette_color(0x0F1B1929), palette_color(0x1F1F1F1F), palette_color(0x5FAE9FFF)}},
      {"slate", {palette_color(0x1B1F22FF), palette_color(0x282D32FF), palette_color(0x164B47FF), palette_color(0xE6F3F1FF), palette_color(0x8F979FFF), palette_color(0xA9CFCAFF), palette_color(0x24292EEB), palette_color(0xDFE3E6FF), palette_color(0x0811101A), palette_color(0x0D1B1A29), palette_color(0x1F1F1F1F), palette_color(0x55AEA5FF)}},
      {"blue", {palette_color(0x0E1621FF), palette_color(0x182533FF), palette_color(0x2B5278FF), palette_color(0xFFFFFFFF), palette_color(0x8A9BABFF), palette_color(0xA9C6E6FF), palette_color(0x141F2BD9), palette_color(0xE6EDF3FF), palette_color(0x0A12181A), palette_color(0x0E192224), palette_color(0x24242424), palette_color(0x6AB3F3FF)}},
  }};
  return table;
}

// The match is exact: "blue" finds the last entry, while "Blue" or an empty name gives "classic".
const Palette& palette_named(std::string_view name) {
  for (const Palette& p : palettes())
    if (p.name == name) return p;
  return palettes()[0];
}

}  // namespace tirna::gui

#pragma once
// The chat themes: a name and twelve premultiplied colours each.

#include <array>
#include <string>
#include <string_view>

#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

struct Palette {
  std::string name;
  std::array<platform::ui::Color, 12> colors{};
  friend bool operator==(const Palette&, const Palette&) = default;
};

// "classic", "graphite", "slate", "blue", in this order.
const std::array<Palette, 4>& palettes();
// The palette of that exact name; "classic" for any other name.
const Palette& palette_named(std::string_view name);

}  // namespace tirna::gui

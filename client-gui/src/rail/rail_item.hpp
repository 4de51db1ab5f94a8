#pragma once
// One round entry of the server rail: a picture or a glyph on a fill, the selection bar and the
// unread badge.

#include <cstdint>
#include <string>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/texture.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

struct RailItem {
  std::string_view label;   // the server's or the entry's name
  bool selected = false;
  platform::ui::TextureId picture;  // none: the glyph on the fill
  std::string_view glyph;
  platform::ui::Color fill;
  std::uint64_t unread = 0;
};

// "Team, unread: 3", or the label alone without unread messages.
std::string rail_item_label(std::string_view label, std::uint64_t unread);
// The badge's radius: 8 for one digit, 10 for two and for "99+".
float rail_badge_radius(std::uint64_t unread);

// Draws the 48 × 48 entry, with the selection bar in the margin left of it.
platform::ui::Response rail_item(const RailItem& item);

}  // namespace tirna::gui

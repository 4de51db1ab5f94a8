#pragma once
// The composer's small buttons: an icon at text size 16 in exactly 32 × 30 points, its hover text
// also its accessible label.

#include <string_view>

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

platform::ui::Response icon_button(std::string_view icon, std::string_view hover, bool selected = false);

}  // namespace tirna::gui

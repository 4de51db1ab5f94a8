#pragma once
// A label kept on one line: cut with "…" to the room left in its row, with the whole text as its
// hover text when it was cut.

#include <string_view>

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

platform::ui::Response one_line_label(std::string_view text, platform::ui::TextLook look = {});

}  // namespace tirna::gui

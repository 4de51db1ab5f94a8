#pragma once
// One line of text cut to a width with "…", measured with the painter's fonts.

#include <string>
#include <string_view>

#include "tirna/platform/ui/painter.hpp"

namespace tirna::gui {

// `text` when it fits in `max_width` points at `size`; else its longest prefix of whole
// characters followed by "…" that fits (only "…" when none does).
std::string fit_width(const platform::ui::Painter& painter, std::string_view text, float size, float max_width);

}  // namespace tirna::gui

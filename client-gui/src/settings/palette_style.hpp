#pragma once
// The kit's style made from a palette: spacing, text sizes, corners and the colour set its key
// names (the light look always gets the light set).

#include <string_view>

#include "profiles/palettes.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui {

// Changes `record` in place; text sizes start again from the kit's defaults, so applying twice
// gives what applying once gave.
void apply_palette_style(std::string_view key, platform::ui::StyleRecord& record);

// The palette's style in both of the kit's records, the dark one and the light one.
void apply_style(const Palette& palette);

}  // namespace tirna::gui

#pragma once
// Writes a style record into ImGui's style, sizes scaled to pixels.

#include "tirna/platform/ui/style.hpp"

namespace tirna::platform::ui::detail {

void apply_style(const StyleRecord& record, float scale);

}  // namespace tirna::platform::ui::detail

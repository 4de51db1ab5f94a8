#pragma once
// The avatar of the saved-messages conversation: a white bookmark on a filled circle.

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/painter.hpp"

namespace tirna::gui {

void paint_saved_messages_avatar(const platform::ui::Painter& painter, platform::ui::Rect rect, platform::ui::Color color);

}  // namespace tirna::gui

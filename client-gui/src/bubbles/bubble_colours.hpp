#pragma once
// The palette colours the bubble pieces draw with.

#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

struct BubbleColours {
  platform::ui::Color light_text;  // the palette's colour 4
  platform::ui::Color dark_tint;   // colour 9, translucent
  platform::ui::Color accent;      // colour 12
};

}  // namespace tirna::gui

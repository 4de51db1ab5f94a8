#pragma once
// The three dots beside "… is typing": they rise and fall one after the other, brightest at the
// top of their rise. With animations off they stand level and dimmed, and cost no frames.

#include <array>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

inline constexpr platform::ui::Vec2 kTypingDotsSize{22, 12};
inline constexpr float kTypingDotRadius = 2.5f;

struct TypingDot {
  platform::ui::Vec2 center;  // from the top left of the widget's rectangle
  float lift = 0;             // 0 at rest, 3 at the top
  platform::ui::Color color;
};

// The dots at `seconds` of the frame's clock (`animated`), or standing still.
std::array<TypingDot, 3> typing_dots(double seconds, bool animated, platform::ui::Color color);

// Takes a 22 × 12 place in the layout and paints the dots; animated, it asks for the next frame.
void paint_typing_dots(platform::ui::Color color, bool animated = true);

}  // namespace tirna::gui

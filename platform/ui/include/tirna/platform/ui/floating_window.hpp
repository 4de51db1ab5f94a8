#pragma once
// Floating windows over the panels: a title bar with a close button, moved (and, unless told
// otherwise, resized) by the user.

#include <functional>
#include <string_view>

#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

struct FloatingWindowOptions {
  Vec2 default_size{480, 360};  // the size when first shown
  // Taken off the screen's size for the largest the window may become.
  Vec2 max_size_margin{24, 24};
  bool resizable = true;
};

// Draws the window titled `title`; `id` keeps its place and size across frames whatever the title
// says. A click on the close button sets `open` to false.
void floating_window(std::string_view id, std::string_view title, bool& open, const FloatingWindowOptions& options,
                     const std::function<void()>& contents);

}  // namespace tirna::platform::ui

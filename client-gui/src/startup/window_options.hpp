#pragma once

#include "tirna/platform/ui/window.hpp"

namespace tirna::gui {

// How a normal start opens the window: "Tirna", 1200 × 800 points and never smaller than 480 × 360,
// not maximised (its size is not remembered between starts), with the program's icon and the
// start's looks.
platform::ui::WindowOptions main_window_options();

}  // namespace tirna::gui

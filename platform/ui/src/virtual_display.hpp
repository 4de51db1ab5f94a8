#pragma once
// A virtual X screen (Xvfb) for the process, started once and ended when the process exits; the
// frame driver's windows open on it. Xvfb picks a free display number itself (-displayfd), so many
// test programs can start their own at once.

#include "tirna/common/error.hpp"

namespace tirna::platform::ui::detail {

// Starts the screen unless this process has one already, and points DISPLAY at it.
common::Result<void> ensure_virtual_display();

}  // namespace tirna::platform::ui::detail

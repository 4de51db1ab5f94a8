#pragma once
// The icon a window gave the desktop, read back from the X server's _NET_WM_ICON property.

#include <optional>

#include "tirna/platform/ui/image.hpp"

struct GLFWwindow;

namespace tirna::platform::ui::detail {

// The first icon of the property; nothing when the window has none or is not on an X server.
std::optional<Image> window_icon(GLFWwindow* window);

}  // namespace tirna::platform::ui::detail

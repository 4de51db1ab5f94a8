#pragma once
// The X11 urgency hint of a window: how the desktop is asked to draw the user's eye to it (a
// flashing task-bar entry, say) until the user turns to it.

struct GLFWwindow;

namespace tirna::platform::ui::detail {

// Does nothing when the window is not on an X server.
void set_urgency_hint(GLFWwindow* window, bool urgent);
bool urgency_hint(GLFWwindow* window);

}  // namespace tirna::platform::ui::detail

#pragma once
// The zoom-in pointer (a magnifying glass with a plus), which GLFW 3.3 has no standard shape for.

struct GLFWcursor;

namespace tirna::platform::ui::detail {

// A new cursor of that shape (on the window thread; glfwDestroyCursor or GLFW's end frees it);
// null when GLFW cannot make one.
GLFWcursor* create_zoom_in_cursor();

}  // namespace tirna::platform::ui::detail

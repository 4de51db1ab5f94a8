/*
 * Sets and reads the urgency flag in a window's X11 manager hints. Without an X display or a
 * native window, setting does nothing and reading gives false.
 */
#include "urgency.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace tirna::platform::ui::detail {

void set_urgency_hint(GLFWwindow* window, bool urgent) {
  Display* display = glfwGetX11Display();
  const Window native = glfwGetX11Window(window);
  if (!display || !native) return;
  XWMHints* hints = XGetWMHints(display, native);
  XWMHints fresh{};
  // The hints are written back whole, so those already set are kept and only this flag changes; a
  // window without any starts from zeroed ones.
  XWMHints* target = hints ? hints : &fresh;
  if (urgent)
    target->flags |= XUrgencyHint;
  else
    target->flags &= ~XUrgencyHint;
  XSetWMHints(display, native, target);
  XFlush(display);
  if (hints) XFree(hints);
}

bool urgency_hint(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window native = glfwGetX11Window(window);
  if (!display || !native) return false;
  XWMHints* hints = XGetWMHints(display, native);
  if (!hints) return false;
  const bool urgent = (hints->flags & XUrgencyHint) != 0;
  XFree(hints);
  return urgent;
}

}  // namespace tirna::platform::ui::detail

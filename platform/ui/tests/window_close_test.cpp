// A closed window leaves the screen before `run` returns, so whatever the program finishes after
// it does not keep a dead window on screen.

#include <gtest/gtest.h>

#include <string_view>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/window.hpp"

// Last: Xlib's macros (None among them) would break GoogleTest's headers.
#include <X11/Xlib.h>

namespace tirna::platform::ui {
namespace {

// Whether a top-level window named `title` is on the screen of DISPLAY.
bool shown_on_screen(std::string_view title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  ::Window root_window = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(display, root_window, &root_window, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(display, children[i], &name) && name != nullptr && title == name &&
          XGetWindowAttributes(display, children[i], &attributes))
        shown = attributes.map_state == IsViewable;
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return shown;
}

TEST(WindowClose, AClosedWindowLeavesTheScreenBeforeRunReturns) {
  ASSERT_TRUE(start_virtual_display());
  WindowOptions options;
  options.title = "tirna-window-close-test";
  options.width = 400;
  options.height = 300;
  auto window = ui::Window::open(options);
  ASSERT_TRUE(window.has_value()) << window.error().chain_text();
  bool shown_while_drawing = false;
  int frames = 0;
  window->run(
      [&] {
        if (++frames == 3) close_window();
        return true;
      },
      [&] { shown_while_drawing = shown_while_drawing || shown_on_screen(options.title); });
  EXPECT_TRUE(shown_while_drawing);
  EXPECT_FALSE(shown_on_screen(options.title));
}

}  // namespace
}  // namespace tirna::platform::ui

#pragma once
// Whether files are being dragged over the window. GLFW 3.3 speaks the X drag-and-drop protocol
// (XDND) itself and reports only the drop; the messages before it (a drag entering, moving over
// and leaving the window) are watched as Xlib turns them from wire format into events, whoever
// reads the connection, while GLFW still handles each of them as before.

struct GLFWwindow;

namespace tirna::platform::ui::detail {

class DragWatch {
 public:
  // Watches the drags over `window`, on GLFW's display connection (one window per process); does
  // nothing when the window is not on an X server.
  explicit DragWatch(GLFWwindow* window);
  ~DragWatch();
  DragWatch(const DragWatch&) = delete;
  DragWatch& operator=(const DragWatch&) = delete;

  // Whether a drag that offers files (a list of URIs) is over the window. Called on the window's
  // thread between frames: the types of a drag that lists them on its source are read here.
  bool files_hovering();
  // Whether a drag entered or left since the last call: the window draws a frame for it.
  bool take_change();
};

}  // namespace tirna::platform::ui::detail

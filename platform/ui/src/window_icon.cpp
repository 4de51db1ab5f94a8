/*
 * Reads a GLFW window's icon property through Xlib and turns its first image into RGBA bytes.
 * window_icon gets the native handles, fetches the raw items with read_cardinals, checks that they
 * hold a whole picture, and copies it out before freeing Xlib's buffer.
 */
#include "window_icon.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace {

// Outside the kit's namespace: Xlib's macros name its types unqualified.
int read_cardinals(Display* display, Window window, const char* name, int* format, unsigned long* count,
                   unsigned char** data) {
  const Atom property = XInternAtom(display, name, False);
  Atom type = None;
  unsigned long left = 0;
  return XGetWindowProperty(display, window, property, 0, ~0L >> 2, False, XA_CARDINAL, &type, format, count, &left,
                            data);
}

}  // namespace

namespace tirna::platform::ui::detail {

std::optional<Image> window_icon(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const ::Window native = glfwGetX11Window(window);
  if (!display || !native) return std::nullopt;
  int format = 0;
  unsigned long count = 0;
  // Xlib also reports Success for a property the window lacks, so the null pointer is what tells
  // that case apart.
  unsigned char* data = nullptr;
  // Xlib hands 32-bit items to the client as longs: width, height, then one ARGB value a pixel.
  if (read_cardinals(display, native, "_NET_WM_ICON", &format, &count, &data) != Success || !data) return std::nullopt;
  std::optional<Image> icon;
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // The count is tested first so that count - 2 cannot wrap and items[0] and items[1] exist. A 16
  // by 16 icon needs 258 items.
  if (format == 32 && count >= 2 && items[0] * items[1] <= count - 2) {
    icon = Image{int(items[0]), int(items[1]), std::vector<std::uint8_t>(items[0] * items[1] * 4)};
    for (std::size_t i = 0; i < items[0] * items[1]; ++i) {
      // 0x80FF4020 becomes the bytes FF, 40, 20, 80.
      const unsigned long argb = items[2 + i];
      icon->rgba[i * 4 + 0] = std::uint8_t(argb >> 16);
      icon->rgba[i * 4 + 1] = std::uint8_t(argb >> 8);
      icon->rgba[i * 4 + 2] = std::uint8_t(argb);
      icon->rgba[i * 4 + 3] = std::uint8_t(argb >> 24);
    }
  }
  XFree(data);
  return icon;
}

}  // namespace tirna::platform::ui::detail

#include "drag_watch.hpp"

#include <mutex>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

// Outside the kit's namespace: Xlib's macros name its types unqualified.
namespace {

using Converter = Bool (*)(Display*, XEvent*, xEvent*);

// GLFW takes drags of protocol versions up to this one and ignores later ones.
constexpr unsigned long kNewestVersion = 5;

struct Watched {
  Display* display = nullptr;
  Window target = None;
  Atom enter = None, leave = None, drop = None, uri_list = None, type_list = None;
  Converter converter = nullptr;  // Xlib's own, which the watch runs first

  // Written by whichever thread Xlib reads the connection on.
  std::mutex mutex;
  bool over = false;
  bool changed = false;
  Window source = None;
  bool types_known = false;  // a source offering more than three types lists them on its window
  bool offers_files = false;
};

Watched* watched = nullptr;

Bool on_client_message(Display* display, XEvent* event, xEvent* wire) {
  Watched& w = *watched;
  const Bool result = w.converter(display, event, wire);
  const XClientMessageEvent& message = event->xclient;
  if (event->type != ClientMessage || message.window != w.target || message.format != 32) return result;
  const long* data = message.data.l;
  const std::lock_guard lock(w.mutex);
  if (message.message_type == w.enter) {
    w.over = (static_cast<unsigned long>(data[1]) >> 24) <= kNewestVersion;
    w.source = static_cast<Window>(data[0]);
    w.types_known = (data[1] & 1) == 0;
    w.offers_files = w.types_known && (static_cast<Atom>(data[2]) == w.uri_list ||
                                       static_cast<Atom>(data[3]) == w.uri_list ||
                                       static_cast<Atom>(data[4]) == w.uri_list);
    w.changed = true;
  } else if (message.message_type == w.leave || message.message_type == w.drop) {
    w.changed = w.changed || w.over;
    w.over = false;
  }
  return result;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// Whether the source's type list names URIs; false once the source is gone.
bool source_lists_uris(Display* display, Window source, Atom type_list, Atom uri_list) {
  const XErrorHandler previous = XSetErrorHandler(ignore_error);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, source, type_list, 0, 1024, False, XA_ATOM, &type, &format, &count, &left, &data) ==
          Success &&
      data) {
    const auto* types = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = types[i] == uri_list;
    XFree(data);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

void start_watch(Display* display, Window target) {
  auto* w = new Watched;
  w->display = display;
  w->target = target;
  w->enter = XInternAtom(display, "XdndEnter", False);
  w->leave = XInternAtom(display, "XdndLeave", False);
  w->drop = XInternAtom(display, "XdndDrop", False);
  w->uri_list = XInternAtom(display, "text/uri-list", False);
  w->type_list = XInternAtom(display, "XdndTypeList", False);
  watched = w;
  w->converter = XESetWireToEvent(display, ClientMessage, on_client_message);
}

void end_watch() {
  XESetWireToEvent(watched->display, ClientMessage, watched->converter);
  delete watched;
  watched = nullptr;
}

}  // namespace

namespace tirna::platform::ui::detail {

DragWatch::DragWatch(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const ::Window native = glfwGetX11Window(window);
  // The shell opens the window before anything else uses GLFW's connection, so no event is read
  // while the converter is replaced.
  if (display && native && !watched) start_watch(display, native);
}

DragWatch::~DragWatch() {
  if (watched) end_watch();
}

bool DragWatch::files_hovering() {
  if (!watched) return false;
  Watched& w = *watched;
  std::unique_lock lock(w.mutex);
  if (w.over && !w.types_known) {
    const ::Window source = w.source;
    lock.unlock();
    const bool files = source_lists_uris(w.display, source, w.type_list, w.uri_list);
    lock.lock();
    if (w.source == source) {
      w.types_known = true;
      w.offers_files = files;
    }
  }
  return w.over && w.offers_files;
}

bool DragWatch::take_change() {
  if (!watched) return false;
  const std::lock_guard lock(watched->mutex);
  return std::exchange(watched->changed, false);
}

}  // namespace tirna::platform::ui::detail

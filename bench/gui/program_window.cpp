/*
 * Searches the direct children of the root window for one whose process id property equals the
 * given pid, then unmaps the first match. The display connection lasts for a single call. A failed
 * open or query, or no match, gives false.
 */
#include "program_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tirna::bench {
namespace {

bool carries_pid(Display* display, Window window, Atom pid_atom, pid_t pid) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
          Success ||
      !data)
    return false;
  // Xlib returns 32-bit property items as longs, so the value is read as unsigned long even where
  // that has 64 bits.
  const bool same = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
  XFree(data);
  return same;
}

}  // namespace

bool unmap_window_of(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool found = false;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (pid_atom != None && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      if (!carries_pid(display, children[i], pid_atom, pid)) continue;
      XUnmapWindow(display, children[i]);
      XSync(display, False);
      found = true;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace tirna::bench

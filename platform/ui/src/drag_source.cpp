/*
 * Plays the source's side of the XDND drag-and-drop protocol towards a GLFW window, over an X
 * connection of its own. A drag starts with `enter`, which also sends one position, and ends with
 * `leave` or `drop`. Replies from the target are not read, so nothing here waits for it to accept.
 */
#include "drag_source.hpp"

#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

// Outside the kit's namespace: Xlib's macros name its types unqualified.
namespace {

constexpr long kVersion = 5;

// Format 32 data is passed to Xlib as longs, whatever their width. The first one names the source
// window, as XDND messages from a source require.
void send_message(Display* display, Window source, Window target, const char* name, long l1, long l2 = 0,
                  long l3 = 0, long l4 = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, name, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  // With an empty event mask the server delivers the event to the client that created the target
  // window.
  XSendEvent(display, target, False, NoEventMask, &event);
}

void send_enter(Display* d, Window source, Window target, const std::vector<std::string>& types) {
  std::vector<Atom> atoms;
  for (const std::string& type : types) atoms.push_back(XInternAtom(d, type.c_str(), False));
  // Up to three types travel in the message; more are listed on the source's window.
  const bool listed = atoms.size() > 3;
  if (listed) {
    XChangeProperty(d, source, XInternAtom(d, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
  }
  // Pads a short list with None or cuts a long one to three, so it must follow the property write
  // above, which needs them all.
  atoms.resize(3, None);
  // The version sits in the top byte and bit 0 says that the full list is on the source window:
  // four types give 0x05000001.
  send_message(d, source, target, "XdndEnter", (kVersion << 24) | (listed ? 1 : 0), long(atoms[0]), long(atoms[1]),
               long(atoms[2]));
  // Over the middle of the window, in the root window's coordinates.
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, target, &attributes);
  int x = 0;
  int y = 0;
  Window child = None;
  XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y, &child);
  // The x coordinate goes in the upper 16 bits and y in the lower: 640, 400 is sent as 41943440.
  send_message(d, source, target, "XdndPosition", 0, (long(x) << 16) | long(y), CurrentTime,
               long(XInternAtom(d, "XdndActionCopy", False)));
  // Xlib buffers requests, and nothing else here would push them out promptly.
  XFlush(d);
}

}  // namespace

namespace tirna::platform::ui::detail {

struct DragSource::Connection {
  Display* display = nullptr;
  ::Window window = None;
};

std::unique_ptr<DragSource> DragSource::open() {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(nullptr);
  if (!connection->display) return nullptr;
  Display* d = connection->display;
  // An InputOnly window has no pixels and must have depth 0. It is never mapped; it serves as the
  // source's identity and holds the type list.
  connection->window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  return std::unique_ptr<DragSource>(new DragSource(std::move(connection)));
}

DragSource::DragSource(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

// The window goes first, since destroying it needs the connection still open.
DragSource::~DragSource() {
  XDestroyWindow(connection_->display, connection_->window);
  XCloseDisplay(connection_->display);
}

void DragSource::enter(GLFWwindow* target, const std::vector<std::string>& types) {
  send_enter(connection_->display, connection_->window, glfwGetX11Window(target), types);
}

void DragSource::leave(GLFWwindow* target) {
  send_message(connection_->display, connection_->window, glfwGetX11Window(target), "XdndLeave", 0);
  XFlush(connection_->display);
}

// The second value is the drop's timestamp, which a target uses when it asks for the data; the
// first is reserved and stays 0.
void DragSource::drop(GLFWwindow* target) {
  send_message(connection_->display, connection_->window, glfwGetX11Window(target), "XdndDrop", 0, CurrentTime);
  XFlush(connection_->display);
}

}  // namespace tirna::platform::ui::detail

/*
 * Fetches a picture from the X11 clipboard over a short-lived display connection of its own.
 * clipboard_image asks for text first and gives up if there is any worth pasting, then asks for
 * PNG and decodes it to RGBA. Each request goes through Connection::fetch, which has the owner
 * write its answer into a property of a hidden window and reads it from there, whole or in parts.
 * read_clipboard_image runs the same work on a detached task.
 */
#include "clipboard/clipboard_image.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tirna/backend/media/decode_image.hpp"
#include "tirna/common/unicode_text.hpp"
#include "worker/detached_task.hpp"

namespace tirna::gui {
namespace {

using Clock = std::chrono::steady_clock;

// A picture larger than this is not taken (a screenshot of several screens is far smaller).
constexpr std::size_t kMaxBytes = 256u << 20;

// Owns the display connection and a 1×1 window that is never mapped and serves only to receive
// answers. When the display cannot be opened the object tests false, and no other method may be
// called on it.
class Connection {
 public:
  explicit Connection(std::chrono::milliseconds answer_time)
      : display_(XOpenDisplay(nullptr)), answer_time_(answer_time) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // Needed for answers in parts: without this mask the server would not report new values of the
    // property, and read_answer would wait until its deadline.
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = atom("CLIPBOARD");
    property_ = atom("TIRNA_CLIPBOARD");
    incr_ = atom("INCR");
  }
  ~Connection() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return display_ != nullptr; }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The clipboard converted to `target`, or none when the owner refuses or does not answer.
  std::optional<std::string> fetch(Atom target) {
    // Clears what an earlier request may have left, so that it is not read as part of this answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    const auto deadline = Clock::now() + answer_time_;
    XEvent event;
    while (next_event(event, deadline)) {
      if (event.type != SelectionNotify || event.xselection.selection != clipboard_) continue;
      // No property in the notice means that the conversion was refused or that nobody owns the
      // clipboard.
      if (event.xselection.property == None) return std::nullopt;
      return read_answer(deadline);
    }
    return std::nullopt;
  }

 private:
  // The next event before `deadline`; false when none came.
  bool next_event(XEvent& event, Clock::time_point deadline) {
    // Xlib may already hold events it has read from the socket, which poll would not see, so its
    // own queue is checked before each wait.
    while (!XPending(display_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, int(left)) < 0) return false;
    }
    XNextEvent(display_, &event);
    return true;
  }

  struct Property {
    Atom type = None;
    std::string bytes;
  };

  // Reads the whole property and then deletes it. The type is kept beside the bytes because
  // read_answer needs it to recognise an answer in parts.
  std::optional<Property> take_property() {
    Property out;
    long offset = 0;
    while (true) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      // Lengths and offsets are in units of four bytes, so one call brings at most 4 MiB. A longer
      // value takes more rounds, until `after` reports nothing left.
      if (XGetWindowProperty(display_, window_, property_, offset, 1 << 20, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success) {
        return std::nullopt;
      }
      const std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, &XFree);
      out.type = type;
      // Xlib hands 32-bit items as longs.
      const std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
      if (data && unit > 0) out.bytes.append(reinterpret_cast<const char*>(data), count * unit);
      if (out.bytes.size() > kMaxBytes) return std::nullopt;
      if (after == 0) break;
      offset += long(count * unit / 4);
    }
    // Deletion is also the signal to the owner: in a transfer in parts, it writes the next one
    // only after the last has been removed.
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    return out;
  }

  std::optional<std::string> read_answer(Clock::time_point deadline) {
    auto first = take_property();
    if (!first) return std::nullopt;
    if (first->type != incr_) return std::move(first->bytes);
    // A large answer comes in parts, each a new value of the property, until an empty one.
    std::string all;
    XEvent event;
    while (next_event(event, deadline)) {
      // Deleting the property raises a notice too, with another state; only a newly written value
      // means that a part is ready.
      if (event.type != PropertyNotify || event.xproperty.atom != property_ ||
          event.xproperty.state != PropertyNewValue) {
        continue;
      }
      auto part = take_property();
      if (!part) return std::nullopt;
      // An empty part ends the transfer, so only here is the collected answer complete.
      if (part->bytes.empty()) return all;
      all += part->bytes;
      if (all.size() > kMaxBytes) return std::nullopt;
      // The time limit starts afresh with each part, so a large picture may take longer in total
      // as long as the owner keeps sending.
      deadline = Clock::now() + answer_time_;
    }
    return std::nullopt;
  }

  Display* display_ = nullptr;
  std::chrono::milliseconds answer_time_;
  Window window_ = 0;
  Atom clipboard_ = None;
  Atom property_ = None;
  Atom incr_ = None;
};

}  // namespace

std::optional<ClipboardImage> clipboard_image(std::chrono::milliseconds answer_time) {
  Connection x(answer_time);
  if (!x) return std::nullopt;
  // Text wins even when a picture is offered as well. Blank text, a refusal or a timeout goes on
  // to the picture, so a silent owner can cost two waits, about 4 s by default.
  if (const auto text = x.fetch(x.atom("UTF8_STRING")); text && !common::trim_white_space(*text).empty()) {
    return std::nullopt;
  }
  const auto png = x.fetch(x.atom("image/png"));
  if (!png) return std::nullopt;
  const auto decoded = backend::decode_image(
      common::ByteView(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), backend::kChosenFileLimits);
  if (!decoded) return std::nullopt;
  return ClipboardImage{std::vector<std::uint8_t>(decoded->rgba.begin(), decoded->rgba.end()),
                        std::uint32_t(decoded->width), std::uint32_t(decoded->height)};
}

std::future<std::optional<ClipboardImage>> read_clipboard_image(std::chrono::milliseconds answer_time) {
  // The time is captured by value because the task can outlive this call. The display connection
  // is opened and closed inside the task, so no other thread shares it.
  return run_detached([answer_time] { return clipboard_image(answer_time); });
}

}  // namespace tirna::gui

/*
 * Lists the monitors of an X display and takes RGBA pictures of one of them. Each listing or
 * opening makes its own connection; a capture keeps that connection and the monitor's area as it
 * was at opening, and reads that part of the root window. Pictures come through shared memory if
 * the server can attach to it, otherwise through XGetImage. Protocol errors arrive apart from the
 * requests that cause them, so attaching and capturing run under an ErrorTrap.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <mutex>
#include <string>

#include "tirna/platform/capture/screen.hpp"

namespace tirna::platform::capture {
namespace {

struct DisplayClose {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

common::Result<DisplayPtr> open_display() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return common::fail("cannot open the X display");
  return display;
}

// Xlib's default handler ends the process on a protocol error; while a trap is set, errors are
// only counted. Process-wide, so one trap at a time.
std::mutex trap_mutex;
// Reset and read by ErrorTrap while it holds trap_mutex, and raised by count_error.
int trapped_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++trapped_errors;
  return 0;
}

// Holds trap_mutex for its whole life, so a thread must not make a second trap while its first one
// lives: it would wait for itself.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : lock_(trap_mutex), display_(display) {
    // Lets errors of earlier requests reach the previous handler, so they are not counted here.
    XSync(display_, False);
    trapped_errors = 0;
    previous_ = XSetErrorHandler(count_error);
  }
  // The handler is put back before lock_ is released, since members are destroyed after this body;
  // the next trap thus saves the right one.
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  // Whether an error arrived for the requests made since the trap was set.
  bool failed() {
    // Xlib sends requests in batches and the server answers later. XSync waits until all have been
    // processed, so every error has been counted before the test.
    XSync(display_, False);
    return trapped_errors != 0;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

struct Area {
  int x, y;
  unsigned width, height;
};

struct FoundMonitor {
  MonitorInfo info;
  Area area;
};

std::optional<std::string> output_edid_name(Display* display, RROutput output) {
  // True looks the atom up without creating it; if it does not exist, no output can have the
  // property.
  const Atom edid_atom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so 64 reads up to 256 bytes: the 128-byte base block of the
  // EDID and one extension.
  if (XRRGetOutputProperty(display, output, edid_atom, 0, 64, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> name;
  // Format 8 means that the items are bytes, so count is also the length in bytes.
  if (data != nullptr && format == 8) name = edid_monitor_name(common::ByteView(data, count));
  if (data != nullptr) XFree(data);
  return name;
}

// Returns at least one entry: if RandR is missing or reports no monitors, the whole screen takes
// their place.
std::vector<FoundMonitor> find_monitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<FoundMonitor> found;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& monitor = monitors[i];
      FoundMonitor entry{
          {}, {monitor.x, monitor.y, static_cast<unsigned>(monitor.width), static_cast<unsigned>(monitor.height)}};
      entry.info.width = static_cast<std::uint32_t>(monitor.width);
      entry.info.height = static_cast<std::uint32_t>(monitor.height);
      // A monitor can be made of several outputs; the first one supplies the names.
      if (monitor.noutput > 0 && resources != nullptr) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0])) {
          if (output->nameLen > 0)
            entry.info.device_name = std::string(output->name, static_cast<std::size_t>(output->nameLen));
          XRRFreeOutputInfo(output);
        }
        entry.info.friendly_name = output_edid_name(display, monitor.outputs[0]);
      }
      // Without an output name, the monitor's own RandR name is used.
      if (!entry.info.device_name && monitor.name != None) {
        if (char* name = XGetAtomName(display, monitor.name)) {
          entry.info.device_name = name;
          XFree(name);
        }
      }
      found.push_back(std::move(entry));
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  if (found.empty()) {
    // Without RandR the whole screen is the one monitor.
    const int screen = DefaultScreen(display);
    const auto width = static_cast<unsigned>(DisplayWidth(display, screen));
    const auto height = static_cast<unsigned>(DisplayHeight(display, screen));
    found.push_back({{std::nullopt, std::nullopt, width, height}, {0, 0, width, height}});
  }
  return found;
}

// The channel of a 32-bit pixel under `mask` (8 bits wide).
std::uint8_t channel(std::uint32_t pixel, unsigned long mask) {
  // Mask 0xff0000 has 16 trailing zero bits, so pixel 0x00123456 gives 0x12. A zero mask is
  // answered separately, because the shift would then be as wide as the type, which is undefined.
  return mask == 0 ? 0 : static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
}

common::Result<ScreenPicture> to_rgba(const XImage& image) {
  // The loop below reads each pixel as four bytes, lowest first, so other layouts are refused.
  if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst) {
    return common::fail("the screen's pixel layout is not supported (" + std::to_string(image.bits_per_pixel) +
                        " bits)");
  }
  ScreenPicture picture{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), {}};
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  std::uint8_t* out = picture.rgba.data();
  for (int row = 0; row < image.height; ++row) {
    // Rows start bytes_per_line apart, which can be more than four bytes per pixel.
    const auto* in =
        reinterpret_cast<const std::uint8_t*>(image.data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line);
    for (int column = 0; column < image.width; ++column, in += 4, out += 4) {
      const std::uint32_t pixel =
          std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
      out[0] = channel(pixel, image.red_mask);
      out[1] = channel(pixel, image.green_mask);
      out[2] = channel(pixel, image.blue_mask);
      out[3] = 255;
    }
  }
  return picture;
}

class X11MonitorCapture final : public MonitorCapture {
 public:
  X11MonitorCapture(DisplayPtr display, Area area) : display_(std::move(display)), area_(area) {}

  // The server detaches first, then the image goes, then this process's own mapping. The display
  // closes last, as a member, because the first steps still need it.
  ~X11MonitorCapture() override {
    if (image_ != nullptr) {
      XShmDetach(display_.get(), &shm_);
      XDestroyImage(image_);
      shmdt(shm_.shmaddr);
    }
  }

  // Sets up the shared-memory image; false when XShm cannot serve (a remote display), in which
  // case pictures come through the plain request.
  bool attach_shared_memory() {
    if (!XShmQueryExtension(display_.get())) return false;
    const int screen = DefaultScreen(display_.get());
    // The image keeps a pointer to shm_, so this object has to stay at its address while the image
    // exists.
    XImage* image = XShmCreateImage(display_.get(), DefaultVisual(display_.get(), screen),
                                    static_cast<unsigned>(DefaultDepth(display_.get(), screen)), ZPixmap, nullptr,
                                    &shm_, area_.width, area_.height);
    if (image == nullptr) return false;
    // Sized by the image's own line length, which may include padding.
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    shm_.shmaddr = image->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
      // XShmAttach only sends a request; a server that cannot reach the segment answers with an
      // error, which would end the process without the trap.
      ErrorTrap trap(display_.get());
      XShmAttach(display_.get(), &shm_);
      attached = !trap.failed();
    }
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    // The segment is let go and data is cleared before the image is destroyed. image_ stays null,
    // so the destructor has nothing to release.
    if (!attached) {
      if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return false;
    }
    image_ = image;
    return true;
  }

  common::Result<ScreenPicture> capture() override {
    const Window root = DefaultRootWindow(display_.get());
    ErrorTrap trap(display_.get());
    if (image_ != nullptr) {
      // The server reports an error if the area no longer lies within the screen, for example
      // after a change to a smaller mode; the trap turns that into a failed capture.
      if (!XShmGetImage(display_.get(), root, image_, area_.x, area_.y, AllPlanes) || trap.failed()) {
        return common::fail("XShmGetImage failed");
      }
      return to_rgba(*image_);
    }
    XImage* image = XGetImage(display_.get(), root, area_.x, area_.y, area_.width, area_.height, AllPlanes, ZPixmap);
    if (image == nullptr || trap.failed()) {
      if (image != nullptr) XDestroyImage(image);
      return common::fail("XGetImage failed");
    }
    // Converted before the image is destroyed, since the pixels belong to it.
    auto picture = to_rgba(*image);
    XDestroyImage(image);
    return picture;
  }

 private:
  DisplayPtr display_;
  Area area_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
};

class X11Screens final : public Screens {
 public:
  common::Result<std::vector<MonitorInfo>> monitors() override {
    auto display = open_display();
    if (!display) return common::fail(display.error());
    std::vector<MonitorInfo> infos;
    for (auto& found : find_monitors(display->get())) infos.push_back(std::move(found.info));
    return infos;
  }

  // The index refers to the order given by monitors(), but the list is read anew here, so it holds
  // only as long as the monitors do not change in between.
  common::Result<std::unique_ptr<MonitorCapture>> open(std::size_t index) override {
    auto display = open_display();
    if (!display) return common::fail(display.error());
    const auto found = find_monitors(display->get());
    if (index >= found.size()) return common::fail("no such monitor");
    auto capture = std::make_unique<X11MonitorCapture>(std::move(*display), found[index].area);
    // The result can be ignored, as false only means that capture uses XGetImage.
    capture->attach_shared_memory();
    return std::unique_ptr<MonitorCapture>(std::move(capture));
  }
};

}  // namespace

std::shared_ptr<Screens> x11_screens() { return std::make_shared<X11Screens>(); }

}  // namespace tirna::platform::capture

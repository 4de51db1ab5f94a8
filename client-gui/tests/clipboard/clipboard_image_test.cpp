// The clipboard's picture on a virtual X screen, offered by an owner the test runs: small
// answers at once, large ones in parts.

#include "clipboard/clipboard_image.hpp"

// GoogleTest before Xlib, whose macros (None, Bool) would rename GoogleTest's own names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/image.hpp"

namespace tirna::gui::clipboard_tests {
namespace {

// Generous, for a loaded machine: the owner here answers at once.
constexpr std::chrono::milliseconds kPatience{30'000};

// Owns the clipboard on its own connection and answers requests for text and a PNG.
class ClipboardOwner {
 public:
  // Takes the clipboard before the constructor returns. An answer longer than `part_size` goes out
  // in parts, so a large value means that it is sent at once.
  ClipboardOwner(std::optional<std::string> text, std::optional<std::string> png, std::size_t part_size)
      : text_(std::move(text)), png_(std::move(png)), part_size_(part_size) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // XSync waits until the server has handled the requests above, so a reader started afterwards
    // finds this owner.
    XSync(display_, False);
    // Started last, since from here on the thread is the one using the connection until the
    // destructor has joined it.
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    // The loop looks at the flag at least every 20 ms while idle. The thread has to end before the
    // window and the connection it uses are closed.
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  // Answers one event at a time. A short answer is complete after its request; a long one is only
  // announced there, and each part follows when the reader has removed the one before it.
  void serve() {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom png = XInternAtom(display_, "image/png", False);
    const Atom incr = XInternAtom(display_, "INCR", False);
    // A transfer in parts under way: the requestor, its property and what is left to send.
    Window to = 0;
    Atom property = None;
    std::string left;
    while (!stop_) {
      // XNextEvent would block and never see `stop_`, so the loop waits on the socket for at most
      // 20 ms whenever nothing is pending.
      if (!XPending(display_)) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(display_, &e);
      // Deleting the property is how the reader asks for the next part. The owner's own writes
      // raise the same event with another state, so the check for deletion keeps it from answering
      // itself.
      if (e.type == PropertyNotify && e.xproperty.window == to && e.xproperty.atom == property &&
          e.xproperty.state == PropertyDelete) {
        const std::string part = left.substr(0, part_size_);
        left.erase(0, part.size());
        XChangeProperty(display_, to, property, png, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(part.data()), int(part.size()));
        // An empty part ends the transfer. It has to be written like the others, and after it `to`
        // matches no window, so later deletions are ignored.
        if (part.empty()) to = 0;
        XFlush(display_);
        continue;
      }
      if (e.type != SelectionRequest) continue;
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XSelectionEvent answer{};
      answer.type = SelectionNotify;
      answer.requestor = r.requestor;
      answer.selection = r.selection;
      answer.target = r.target;
      answer.time = r.time;
      // None tells the reader that it gets nothing. It stays that way for a kind of data that is
      // not offered and for kinds this owner does not know, such as a list of what is available.
      answer.property = None;
      const std::optional<std::string>* offered = r.target == utf8 ? &text_ : r.target == png ? &png_ : nullptr;
      if (offered && offered->has_value()) {
        const std::string& bytes = **offered;
        answer.property = r.property;
        if (bytes.size() > part_size_) {
          to = r.requestor;
          property = r.property;
          left = bytes;
          // Changes of the reader's window have to be watched before the answer goes out, or its
          // first deletion could pass unseen and the transfer would stop.
          XSelectInput(display_, to, PropertyChangeMask);
          // Xlib reads data of format 32 as an array of long even where long has 64 bits, so the
          // total must not be an int.
          const long total = long(bytes.size());
          XChangeProperty(display_, to, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&total), 1);
        } else {
          XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        }
      }
      // Refusals are sent too, so the reader learns of them instead of waiting until its patience
      // runs out.
      XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
      XFlush(display_);
    }
  }

  std::optional<std::string> text_;
  std::optional<std::string> png_;
  std::size_t part_size_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = None;
  // Set by the thread that destroys the owner and read by the serving one, hence atomic.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class ClipboardImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The owner and the reader need a display to connect to, so it has to run before either is
    // made. If it does not start, GoogleTest skips the test's body.
    auto started = platform::ui::start_virtual_display();
    ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  }
  // A w × h PNG whose pixel (x, y) is (x, y, 7, 255).
  static std::string png(int w, int h) {
    platform::ui::Image image{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &image.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        p[0] = std::uint8_t(x);
        p[1] = std::uint8_t(y);
        p[2] = 7;
        p[3] = 255;
      }
    }
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("tirna-clip-" + std::to_string(::getpid()) + ".png");
    EXPECT_TRUE(platform::ui::write_png(image, path).has_value());
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return bytes;
  }
};

TEST_F(ClipboardImageTest, APictureBesideBlankTextIsTaken) {
  ClipboardOwner owner("   \n", png(5, 3), 1 << 20);
  // The picture comes through a future, and get() waits for it. Text of nothing but spaces and
  // line ends does not count as text.
  const auto image = read_clipboard_image(kPatience).get();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 5u);
  EXPECT_EQ(image->height, 3u);
  ASSERT_EQ(image->rgba.size(), 5u * 3 * 4);
  // Row 2, column 4 is the last pixel of the 5 × 3 picture. Its red is x = 4 and its green is y =
  // 2, so swapped axes would show.
  EXPECT_EQ(image->rgba[(2 * 5 + 4) * 4 + 0], 4);
  EXPECT_EQ(image->rgba[(2 * 5 + 4) * 4 + 1], 2);
}

TEST_F(ClipboardImageTest, TextIsLeftToTheTextFields) {
  ClipboardOwner owner("x", png(5, 3), 1 << 20);
  EXPECT_FALSE(clipboard_image(kPatience));
}

TEST_F(ClipboardImageTest, NoPictureOrADamagedOneGivesNone) {
  {
    // This owner refuses every request. The inner block ends its life before the next owner takes
    // the clipboard.
    ClipboardOwner owner(std::nullopt, std::nullopt, 1 << 20);
    EXPECT_FALSE(clipboard_image(kPatience));
  }
  // Begins like a PNG but cannot be decoded, which must end in no picture and not in an empty one.
  ClipboardOwner owner(std::nullopt, std::string("\x89PNG not really"), 1 << 20);
  EXPECT_FALSE(clipboard_image(kPatience));
}

TEST_F(ClipboardImageTest, ALargePictureArrivesInParts) {
  const std::string bytes = png(256, 200);
  // A seventh of the size gives seven full parts, a short one if the division leaves a rest, and
  // then the empty part that ends the transfer.
  ClipboardOwner owner(std::nullopt, bytes, bytes.size() / 7);
  const auto image = clipboard_image(kPatience);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256u);
  EXPECT_EQ(image->height, 200u);
  // The last pixel, x = 255 and y = 199, is right only if the parts were joined in order and none
  // is missing. A width of 256 is also the most that one byte can number.
  EXPECT_EQ(image->rgba[(199 * 256 + 255) * 4 + 0], 255);
  EXPECT_EQ(image->rgba[(199 * 256 + 255) * 4 + 1], 199);
}

}  // namespace
}  // namespace tirna::gui::clipboard_tests

/*
 * Captures a virtual X screen that the test paints itself, and reads a monitor name out of
 * hand-made EDID bytes. OwnXvfb supplies the server; its display name goes into DISPLAY, which
 * must be set before the painting connection and x11_screens are opened. DISPLAY belongs to the
 * whole process, so each screen test sets its own value.
 */
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tirna/platform/capture/screen.hpp"

extern char** environ;

namespace tirna::platform::capture {
namespace {

// An Xvfb server of this test's own on a display number it picks itself (-displayfd), so tests
// never need a running X server or a fixed number.
class OwnXvfb {
 public:
  // Blocks until Xvfb has written its display number and a line feed, or has ended without doing
  // so. After a failure display() stays empty, which the test has to check.
  OwnXvfb(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's end of the pipe becomes descriptor 3, the number passed to -displayfd below.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    const bool spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Must come before the read loop: while this process holds the write end open, an Xvfb that
    // dies early would never bring the end of the stream, and the loop would hang.
    close(ready[1]);
    std::string number;
    char c;
    while (spawned && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    // A failed spawn may leave any value in pid_, and the destructor would signal it.
    if (!spawned) pid_ = -1;
    if (!number.empty()) display_ = ":" + number;
  }
  ~OwnXvfb() {
    // The check matters because kill with -1 would signal every process this user may signal.
    // Waiting afterwards leaves no zombie behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Paints four coloured quarters on the root window.
void paint_quarters(Display* display, int width, int height) {
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x804020};
  for (int i = 0; i < 4; ++i) {
    XSetForeground(display, gc, colours[i]);
    // i % 2 picks the column and i / 2 the row: on 320×200, i = 2 gives a 160×100 rectangle at (0,
    // 100).
    XFillRectangle(display, root, gc, (i % 2) * width / 2, (i / 2) * height / 2, static_cast<unsigned>(width / 2),
                   static_cast<unsigned>(height / 2));
  }
  XFreeGC(display, gc);
  // Waits until the server has carried out the drawing; requests still buffered here would be
  // missing from the capture.
  XSync(display, False);
}

TEST(X11Screens, CapturesWhatIsDrawnOnTheScreenAndNamesXvfbsOutput) {
  constexpr int kWidth = 320, kHeight = 200;
  // Declared before the screens and the capture, so it is destroyed after them and the server
  // outlives their use of it.
  OwnXvfb xvfb(kWidth, kHeight);
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  paint_quarters(display, kWidth, kHeight);

  auto screens = x11_screens();
  const auto monitors = screens->monitors();
  ASSERT_TRUE(monitors) << monitors.error().text();
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].device_name, std::optional<std::string>("screen"));
  EXPECT_EQ((*monitors)[0].width, std::optional<std::uint32_t>(kWidth));
  EXPECT_EQ((*monitors)[0].height, std::optional<std::uint32_t>(kHeight));

  auto capture = screens->open(0);
  ASSERT_TRUE(capture) << capture.error().text();
  for (int round = 0; round < 2; ++round) {
    const auto picture = (*capture)->capture();
    ASSERT_TRUE(picture) << picture.error().text();
    ASSERT_EQ(picture->width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(picture->height, static_cast<std::uint32_t>(kHeight));
    ASSERT_EQ(picture->rgba.size(), std::size_t{kWidth} * kHeight * 4);
    const auto pixel = [&](int x, int y) {
      // Rows are packed without padding, four bytes a pixel: (319, 0) starts at byte 1276.
      const std::uint8_t* p = &picture->rgba[(std::size_t(y) * kWidth + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(kWidth - 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(0, kHeight - 1), (std::array<int, 4>{0, 0, 255, 255}));
    // Three different channel values, so swapped red and blue would show.
    EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), (std::array<int, 4>{0x80, 0x40, 0x20, 255}));
    // A changed screen is seen by the next capture.
    if (round == 0) paint_quarters(display, kWidth, kHeight), XSync(display, False);
  }
  XCloseDisplay(display);
  // The only monitor has index 0, so 1 is past the end.
  EXPECT_FALSE(screens->open(1));
}

TEST(X11Screens, NoDisplayIsAnError) {
  setenv("DISPLAY", ":99999", 1);
  EXPECT_FALSE(x11_screens()->monitors());
  EXPECT_FALSE(x11_screens()->open(0));
}

TEST(EdidMonitorName, ReadsTheNameDescriptor) {
  common::Bytes edid(128, 0);
  // The second descriptor (at 72) names the monitor; the first (at 54) is a timing one.
  edid[54] = 0x1A;
  const char name[] = "DELL U2412M\n ";
  edid[72 + 3] = 0xFC;
  // Copies 13 bytes, leaving out the literal's closing zero, and so fills the descriptor to its
  // end at byte 89. The name stops at the line feed, and the space after it is dropped.
  std::copy(name, name + 13, edid.begin() + 72 + 5);
  EXPECT_EQ(edid_monitor_name(edid), std::optional<std::string>("DELL U2412M"));
  edid[72 + 3] = 0xFF;  // a serial number descriptor is not a name
  EXPECT_EQ(edid_monitor_name(edid), std::nullopt);
  // 60 bytes end inside the first descriptor (54 to 71), so there must be no name and no read past
  // the view.
  EXPECT_EQ(edid_monitor_name(common::ByteView(edid).first(60)), std::nullopt);
}

}  // namespace
}  // namespace tirna::platform::capture

#pragma once
// The headless frame driver: a real window on a virtual X screen of its own (Xvfb, Mesa's software
// GL), whose frames run when the test says, with injected mouse, keys, text and drops, and fixed
// clocks. The picture of the last frame can be read back.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::platform::ui {

struct AccessFrame;

struct DriverOptions {
  int width = 1200;
  int height = 800;
  float scale = 1;
  // 2024-03-05 14:07:00 UTC, in a zone one hour east of Greenwich.
  WallTime wall = WallTime(std::chrono::seconds(1709647620));
  std::chrono::seconds utc_offset = std::chrono::hours(1);
  FontFiles fonts;
  // The looks the window opens with, as in WindowOptions.
  std::optional<StyleRecord> dark_style;
  std::optional<StyleRecord> light_style;
  std::optional<Image> icon;
};

// Starts the process's virtual X screen unless it runs, and points DISPLAY at it (for programs
// that start windowed programs under it, such as the benchmarks).
common::Result<void> start_virtual_display();

class FrameDriver {
 public:
  // Starts a virtual X screen for the process when none runs yet (the first driver) and opens the
  // window on it.
  static common::Result<FrameDriver> start(DriverOptions options = {});
  FrameDriver(FrameDriver&&) noexcept;
  FrameDriver& operator=(FrameDriver&&) noexcept;
  ~FrameDriver();

  // The frame function every frame runs.
  void set_frame(std::function<void()> frame);
  void run_frame();
  void run_frames(int count);
  // Runs frames until no frame asks for another (new glyphs baked, animations ended), at most
  // `limit`; returns how many ran.
  int run_until_idle(int limit = 20);

  FixedClock& clock();
  // Moves the clocks forward by `d`.
  void advance(std::chrono::nanoseconds d);

  // Input: each call runs the frames the input needs (a click is a hover, a press and a release).
  void move_mouse(Vec2 position);
  void press(MouseButton button = MouseButton::Primary);
  void release(MouseButton button = MouseButton::Primary);
  void click(Vec2 position, MouseButton button = MouseButton::Primary);
  // Clicks the middle of the first label of the last frame with this text; false when there is none.
  bool click_label(std::string_view text);
  void scroll(Vec2 delta);
  // A key pressed and let go with `mods` held, a frame each.
  void key(Key key, Modifiers mods = {});
  // A key held down with `mods` from this frame on, and let go (the modifiers with it once no key
  // is held).
  void press_key(Key key, Modifiers mods = {});
  void release_key(Key key);
  void type_text(std::string_view utf8);
  // Files dropped on the window; a drag over it (drag_over) ends with the drop.
  void drop_files(std::vector<std::string> paths);
  // Another program drags data of these MIME types ("text/uri-list" for files) over the window,
  // through the X server as a real drag would; drag_away takes it off again without a drop.
  void drag_over(const std::vector<std::string>& types);
  void drag_away();
  void resize(int width, int height);
  void set_focused(bool focused);

  // The accessibility layer's end (access.hpp): `observer` runs after each frame; the requests
  // it sends back wait for the next frame the test runs.
  void observe_frames(std::function<void(const AccessFrame&)> observer);

  // The picture of the last frame drawn.
  Image read_back() const;
  // The window title last set by a frame.
  const std::string& title() const;
  bool close_requested() const;
  // Whether the window carries the X11 urgency hint.
  bool urgent() const;
  // The icon the window gives the desktop, as the X server holds it (nothing when it has none).
  std::optional<Image> icon() const;
  // What the clipboard holds as text (a frame's set_clipboard_text, or a widget's copy).
  std::string clipboard_text() const;

  struct Impl;

 private:
  explicit FrameDriver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirna::platform::ui

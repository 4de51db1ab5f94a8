#pragma once
// The window shell over GLFW and OpenGL 3. Idle means no frames: the loop sleeps in GLFW until
// input arrives, another thread wakes it, or a time the program asked for is due. A wake runs the
// program's step, and a frame follows only when the step says what is shown changed, input came,
// or the last frame asked for another; a minimised or unmapped window draws nothing until it is
// shown again. The toolkit writes no settings file (no imgui.ini).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::platform::ui {

struct AccessFrame;

struct WindowOptions {
  std::string title = "Tirna";
  int width = 1200;
  int height = 800;
  int min_width = 480;
  int min_height = 360;
  bool maximised = false;
  FontFiles fonts;
  // The looks the window starts with (the kit's defaults where none is given): the first font
  // atlas is baked at their text size while the window opens.
  std::optional<StyleRecord> dark_style;
  std::optional<StyleRecord> light_style;
  // What the desktop shows for the window in its task bar and switcher (the system's own without).
  std::optional<Image> icon;
};

// Wakes the window's loop from any thread; does nothing once the window is gone. Cheap to copy.
class Waker {
 public:
  struct State;
  Waker() = default;
  explicit Waker(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Runs the window's step, which says whether a frame is needed (news for the program's state).
  void wake() const;
  // Draws a frame (a picture that changed outside the program's state, such as a camera's).
  void redraw() const;

 private:
  std::shared_ptr<State> state_;
};

class Window {
 public:
  // Opens the window on the display named by DISPLAY. One window per process at a time.
  static common::Result<Window> open(const WindowOptions& options);
  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  ~Window();

  // Runs until the window is closed (by the user or `close_window`). `step` runs outside any frame
  // whenever the loop wakes and before every frame, and returns whether what the window shows
  // changed; `frame` draws a frame; `shown`, when given, runs after each frame is on screen.
  void run(const std::function<bool()>& step, const std::function<void()>& frame,
           const std::function<void()>& shown = {});
  Waker waker() const;
  // Frames drawn since the window opened.
  std::uint64_t frames_drawn() const;
  // The accessibility layer's end (access.hpp): `observer` runs after each frame.
  void observe_frames(std::function<void(const AccessFrame&)> observer);

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirna::platform::ui

#pragma once
// What the window and the frame driver share: the GLFW window with its GL context, ImGui's
// context and the kit's, and one frame from new input to the swapped picture.

#include <array>
#include <cfloat>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access_queue.hpp"
#include "context.hpp"
#include "drag_watch.hpp"
#include "tirna/common/error.hpp"
#include "window_facts.hpp"
#include "tirna/platform/ui/image.hpp"

struct GLFWwindow;

namespace tirna::platform::ui::detail {

// Input the frame driver sets for one frame, in place of the window system's.
struct InjectedInput {
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};
  std::array<bool, 3> buttons{};
  ImVec2 wheel{};
  std::vector<int> keys;  // GLFW key codes held down this frame
  Modifiers mods;
  std::u32string text;
  bool focused = true;
};

struct ShellOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximised = false;
  bool headless = false;  // the frame driver's window: no input callbacks, no vsync
  float scale = 0;        // points to pixels; 0 takes the monitor's content scale
  FontFiles fonts;
  std::optional<StyleRecord> dark_style;  // the kit's defaults where none is given
  std::optional<StyleRecord> light_style;
  std::optional<Image> icon;
  // Installs the window's own GLFW callbacks; runs before ImGui's backend, which chains them.
  std::function<void(GLFWwindow*)> install_callbacks;
};

class Shell {
 public:
  static common::Result<std::unique_ptr<Shell>> open(const ShellOptions& options, const Clock& clock);
  ~Shell();

  GLFWwindow* window() const { return window_; }
  Context& context() { return *context_; }

  // Runs one frame: fonts and style brought up to date, new input (the window system's, or
  // `injected`), `frame`, then rendered and swapped; textures dropped during it freed after.
  void run_frame(const std::function<void()>& frame, const InjectedInput* injected);
  // Carries out what a frame or the window's step asked of the window (title, restore, full
  // screen, focus, close, the urgency hint).
  void apply_requests();
  // Whether the frame just drawn asked for another at once (new glyphs, a settling layout).
  bool wants_next_frame() const;
  // Whether a drag entered or left the window since the last call.
  bool take_drag_change() { return drag_watch_ && drag_watch_->take_change(); }
  // The picture of the last frame, top row first.
  Image read_back() const;
  const std::string& title() const { return title_; }
  void set_capture(bool capture) { capture_ = capture; }
  std::uint64_t frames_drawn() const { return frames_; }
  void observe_frames(FrameObserver observer) { observer_ = std::move(observer); }
  // How the requests an observer sends back wake the window (the frame driver's need none).
  void set_access_wake(std::function<void()> wake) { access_input_ = AccessInput(access_queue_, std::move(wake)); }

 private:
  Shell() = default;
  void set_fullscreen(bool on);
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<ImFontAtlas> atlas_;  // ImGui's context uses it without owning it
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<Context> context_;
  std::unique_ptr<PointerShapes> pointer_shapes_;
  bool backend_glfw_ = false;
  bool backend_gl_ = false;
  bool capture_ = false;
  Image captured_;  // the last frame's pixels as GL read them, bottom row first
  std::string title_;
  std::uint64_t frames_ = 0;
  FrameObserver observer_;
  std::shared_ptr<AccessInput::Queue> access_queue_ = std::make_shared<AccessInput::Queue>();
  AccessInput access_input_{access_queue_, {}};
  bool urgent_ = false;  // the urgency hint is set
  std::unique_ptr<DragWatch> drag_watch_;
  std::vector<int> injected_keys_;  // held in the last injected frame
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } windowed_;  // where the window was before it went full screen
};

}  // namespace tirna::platform::ui::detail

#include "tirna/platform/ui/window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "shell.hpp"
#include "tirna/platform/ui/access.hpp"

namespace tirna::platform::ui {

struct Waker::State {
  std::mutex mutex;
  bool alive = true;
  std::atomic<bool> step{false};
  std::atomic<bool> frame{false};

  void post(std::atomic<bool>& flag) {
    flag = true;
    std::lock_guard lock(mutex);
    if (alive) glfwPostEmptyEvent();
  }
};

void Waker::wake() const {
  if (state_) state_->post(state_->step);
}

void Waker::redraw() const {
  if (state_) state_->post(state_->frame);
}

struct Window::Impl {
  SystemClock clock;
  std::unique_ptr<detail::Shell> shell;
  std::shared_ptr<Waker::State> wake = std::make_shared<Waker::State>();
  // Frames still to draw after the last input: ImGui settles hovers and popups over a frame or two.
  int settle_frames = 2;
  // The window was found unmapped; the exposure that comes once it is mapped again clears it.
  bool unmapped = false;
  MonoTime map_checked{};

  ~Impl() {
    std::lock_guard lock(wake->mutex);
    wake->alive = false;
  }

  detail::WindowFacts& facts() { return shell->context().window_facts; }
  bool hidden() { return unmapped || facts().iconified; }

  // Whether a frame no input asked for would reach the screen. GLFW hears of a minimised window
  // but not of an unmapped one, so the server is asked: for each frame news ask for, and at most
  // once a second for the frames of an animation.
  bool on_screen(MonoTime now, bool news) {
    using namespace std::chrono_literals;
    if (hidden()) return false;
    if (!news && now - map_checked < 1s) return true;
    map_checked = now;
    unmapped = glfwGetWindowAttrib(shell->window(), GLFW_VISIBLE) == 0;
    return !unmapped;
  }
};

namespace {

Window::Impl* impl_of(GLFWwindow* w) { return static_cast<Window::Impl*>(glfwGetWindowUserPointer(w)); }
detail::WindowFacts& facts_of(GLFWwindow* w) { return impl_of(w)->facts(); }

// Input asks for frames that let ImGui settle; a picture to put back (an exposure, a restore) or
// a change of focus for one.
void touched(GLFWwindow* w, int frames = 3) {
  Window::Impl* impl = impl_of(w);
  impl->settle_frames = std::max(impl->settle_frames, frames);
}

void install_callbacks(GLFWwindow* window, Window::Impl* impl) {
  glfwSetWindowUserPointer(window, impl);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    touched(w);
    facts_of(w).pointer = ImVec2(float(x), float(y));
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
    touched(w);
    auto& pressed = facts_of(w).pressed;
    if (action == GLFW_PRESS && button >= 0 && button < int(pressed.size())) pressed[std::size_t(button)] = true;
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { touched(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
    touched(w);
    // With the modifiers of that moment: a key and its modifier let go between two frames still
    // count as a shortcut.
    if (action == GLFW_RELEASE) {
      impl_of(w)->shell->context().key_releases.emplace_back(
          key, Modifiers{(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0});
    }
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { touched(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    touched(w, 1);
    facts_of(w).focused = focused != 0;
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    touched(w);
    facts_of(w).pointer_inside = entered != 0;
  });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
    touched(w);
    facts_of(w).width = width;
    facts_of(w).height = height;
  });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
    touched(w);
    facts_of(w).pixel_width = width;
    facts_of(w).pixel_height = height;
  });
  glfwSetWindowPosCallback(window, [](GLFWwindow* w, int x, int y) {
    impl_of(w)->shell->context().window_origin = {float(x), float(y)};
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    touched(w, 1);
    impl_of(w)->unmapped = false;
  });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int iconified) {
    facts_of(w).iconified = iconified != 0;
    if (!iconified) touched(w, 1);
  });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float x, float) {
    touched(w);
    set_ui_scale(x);
  });
  glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
    touched(w);
    auto& dropped = impl_of(w)->shell->context().dropped_files;
    for (int i = 0; i < count; ++i) dropped.emplace_back(paths[i]);
  });
}

}  // namespace

common::Result<Window> Window::open(const WindowOptions& options) {
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  detail::ShellOptions shell_options{options.title, options.width, options.height, options.min_width,
                                     options.min_height, options.maximised, false, 0, options.fonts,
                                     options.dark_style, options.light_style, options.icon,
                                     [raw](GLFWwindow* w) { install_callbacks(w, raw); }};
  auto shell = detail::Shell::open(shell_options, impl->clock);
  if (!shell) return common::fail(std::move(shell.error()));
  impl->shell = std::move(*shell);
  int x = 0;
  int y = 0;
  glfwGetWindowPos(impl->shell->window(), &x, &y);
  impl->shell->context().window_origin = {float(x), float(y)};
  // A screen reader's request is applied by a frame.
  impl->shell->set_access_wake([waker = Waker(impl->wake)] { waker.redraw(); });
  return Window(std::move(impl));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

Waker Window::waker() const { return Waker(impl_->wake); }
std::uint64_t Window::frames_drawn() const { return impl_->shell->frames_drawn(); }
void Window::observe_frames(FrameObserver observer) { impl_->shell->observe_frames(std::move(observer)); }

void Window::run(const std::function<bool()>& step, const std::function<void()>& frame,
                 const std::function<void()>& shown) {
  Impl& impl = *impl_;
  GLFWwindow* window = impl.shell->window();
  // A closed window leaves the screen at once; what the program still finishes runs behind it.
  struct HideOnReturn {
    GLFWwindow* window;
    ~HideOnReturn() { glfwHideWindow(window); }
  } hide{window};
  detail::Context& c = impl.shell->context();
  while (!glfwWindowShouldClose(window)) {
    // Sleep until there is a reason to step or draw: input, a wake from another thread, a time the
    // step or the last frame asked for, or the frames that settle the last input. A hidden window
    // keeps stepping but leaves the frames it would draw to its next exposure.
    bool news = false;  // a step's change or a redraw from outside
    bool draw = false;
    for (;;) {
      const MonoTime now = impl.clock.now();
      const bool stepping = impl.wake->step.exchange(false) || (c.step_at && *c.step_at <= now);
      news = impl.wake->frame.exchange(false);
      draw = news || impl.settle_frames > 0 || impl.shell->take_drag_change() ||
             (!impl.hidden() && impl.shell->wants_next_frame());
      if (stepping || draw) break;
      std::optional<MonoTime> until = c.step_at;
      if (c.redraw_at && !impl.hidden() && (!until || *c.redraw_at < *until)) until = c.redraw_at;
      if (until) glfwWaitEventsTimeout(std::max(std::chrono::duration<double>(*until - now).count(), 0.0));
      else glfwWaitEvents();
      if (glfwWindowShouldClose(window)) return;
    }
    c.step_at.reset();
    c.focused = impl.facts().focused;
    if (step()) news = draw = true;
    impl.shell->apply_requests();
    if (!draw || glfwWindowShouldClose(window)) continue;
    if (impl.hidden()) {
      // What it would draw now waits for the exposure that shows it again, which draws once.
      impl.settle_frames = 0;
      continue;
    }
    if (impl.settle_frames > 0) {
      --impl.settle_frames;
    } else if (!impl.on_screen(impl.clock.now(), news)) {
      continue;
    }
    impl.shell->run_frame(frame, nullptr);
    if (shown) shown();
  }
}

}  // namespace tirna::platform::ui

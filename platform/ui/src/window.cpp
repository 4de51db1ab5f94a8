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
  std::atomic<bool> pending{false};
};

void Waker::wake() const {
  if (!state_) return;
  state_->pending = true;
  std::lock_guard lock(state_->mutex);
  if (state_->alive) glfwPostEmptyEvent();
}

struct Window::Impl {
  SystemClock clock;
  std::unique_ptr<detail::Shell> shell;
  std::shared_ptr<Waker::State> wake = std::make_shared<Waker::State>();
  // Frames still to draw after the last input: ImGui settles hovers and popups over a frame or two.
  int settle_frames = 2;

  ~Impl() {
    std::lock_guard lock(wake->mutex);
    wake->alive = false;
  }
};

namespace {

Window::Impl* impl_of(GLFWwindow* w) { return static_cast<Window::Impl*>(glfwGetWindowUserPointer(w)); }
void touched(GLFWwindow* w) { impl_of(w)->settle_frames = 3; }

void install_callbacks(GLFWwindow* window, Window::Impl* impl) {
  glfwSetWindowUserPointer(window, impl);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { touched(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { touched(w); });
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
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { touched(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { touched(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { touched(w); });
  glfwSetWindowPosCallback(window, [](GLFWwindow* w, int x, int y) {
    impl_of(w)->shell->context().window_origin = {float(x), float(y)};
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { touched(w); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { touched(w); });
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
  impl->shell->set_access_wake([waker = Waker(impl->wake)] { waker.wake(); });
  return Window(std::move(impl));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

Waker Window::waker() const { return Waker(impl_->wake); }
std::uint64_t Window::frames_drawn() const { return impl_->shell->frames_drawn(); }
void Window::observe_frames(FrameObserver observer) { impl_->shell->observe_frames(std::move(observer)); }

void Window::run(const std::function<void()>& frame, const std::function<void()>& shown) {
  Impl& impl = *impl_;
  GLFWwindow* window = impl.shell->window();
  detail::Context& c = impl.shell->context();
  while (!glfwWindowShouldClose(window)) {
    // Sleep until there is a reason to draw: input, a wake from another thread, a redraw that is
    // due, or the frames that settle the last input. Idle draws nothing.
    for (;;) {
      if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
        glfwWaitEvents();
        if (glfwWindowShouldClose(window)) return;
        continue;
      }
      if (impl.settle_frames > 0 || impl.wake->pending.exchange(false) || impl.shell->wants_next_frame() ||
          impl.shell->take_drag_change())
        break;
      const MonoTime now = impl.clock.now();
      if (c.redraw_at && *c.redraw_at <= now) break;
      // A long sleep still looks at the clock now and then, and never draws for that alone.
      double timeout = 1.0;
      if (c.redraw_at) timeout = std::min(timeout, std::chrono::duration<double>(*c.redraw_at - now).count());
      glfwWaitEventsTimeout(std::max(timeout, 0.0));
      if (glfwWindowShouldClose(window)) return;
    }
    if (impl.settle_frames > 0) --impl.settle_frames;
    impl.shell->run_frame(frame, nullptr);
    if (shown) shown();
  }
}

}  // namespace tirna::platform::ui

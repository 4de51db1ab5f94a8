/*
 * Drives a headless shell frame by frame on a virtual display, with injected input and a fixed
 * clock that advance() moves. Input methods edit the held input and then run frames, so the
 * function given to set_frame() sees the change. Keys, buttons, mouse position and focus persist
 * between frames, while typed text and wheel movement last for one. Drags and resizes pass through
 * the window system, so those methods wait for its answer, within a bound, before they run a
 * frame.
 */
#include "tirna/platform/ui/frame_driver.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "drag_source.hpp"
#include "shell.hpp"
#include "tirna/platform/ui/access.hpp"
#include "urgency.hpp"
#include "utf8.hpp"
#include "virtual_display.hpp"
#include "window_icon.hpp"

namespace tirna::platform::ui {

namespace detail {
int key_code(Key key);
}

struct FrameDriver::Impl {
  // Starting at one hour instead of zero leaves room to subtract up to an hour without reaching a
  // negative time.
  explicit Impl(const DriverOptions& o) : clock(MonoTime(std::chrono::hours(1)), o.wall, o.utc_offset) {}
  // Declared before the shell, which is opened with this clock: members are destroyed in reverse
  // order, so the clock outlives it. Impl sits on the heap, so its address also survives a move of
  // the driver.
  FixedClock clock;
  std::unique_ptr<detail::Shell> shell;
  // An empty function, not a null one, so frames can run before set_frame() is called.
  std::function<void()> frame = [] {};
  detail::InjectedInput input;  // keys and modifiers stay held from frame to frame
  std::unique_ptr<detail::DragSource> drag;
  bool dragging = false;

  void run() {
    // The shell gets a pointer to a copy, so nothing it does to that input reaches the state held
    // for the next frame.
    detail::InjectedInput now = input;
    shell->run_frame(frame, &now);
    input.text.clear();
    input.wheel = {};
  }

  // Reads the window's connection until the drag watch saw the last message sent, bounded.
  void await_drag_change() {
    // With no events arriving this gives up after 200 waits of 50 ms, about 10 seconds. Running
    // out is not reported; the caller simply goes on to its frame.
    for (int i = 0; i < 200; ++i) {
      glfwPollEvents();
      if (shell->take_drag_change()) return;
      glfwWaitEventsTimeout(0.05);
    }
  }
};

common::Result<void> start_virtual_display() { return detail::ensure_virtual_display(); }

common::Result<FrameDriver> FrameDriver::start(DriverOptions options) {
  // The display has to exist before Shell::open() can create a window on it.
  if (auto display = detail::ensure_virtual_display(); !display) return common::fail(std::move(display.error()));
  auto impl = std::make_unique<Impl>(options);
  detail::ShellOptions shell_options;
  shell_options.title = "Tirna";
  shell_options.width = options.width;
  shell_options.height = options.height;
  shell_options.headless = true;
  shell_options.scale = options.scale;
  shell_options.fonts = options.fonts;
  shell_options.dark_style = options.dark_style;
  shell_options.light_style = options.light_style;
  shell_options.icon = options.icon;
  auto shell = detail::Shell::open(shell_options, impl->clock);
  if (!shell) return common::fail(std::move(shell.error()));
  impl->shell = std::move(*shell);
  impl->shell->set_capture(true);
  return FrameDriver(std::move(impl));
}

FrameDriver::FrameDriver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving leaves the source without an Impl, so a moved-from driver may only be assigned to or
// destroyed.
FrameDriver::FrameDriver(FrameDriver&&) noexcept = default;
FrameDriver& FrameDriver::operator=(FrameDriver&&) noexcept = default;
FrameDriver::~FrameDriver() = default;

void FrameDriver::set_frame(std::function<void()> frame) { impl_->frame = std::move(frame); }
void FrameDriver::run_frame() { impl_->run(); }

void FrameDriver::run_frames(int count) {
  for (int i = 0; i < count; ++i) impl_->run();
}

// Returns the number of frames run. A result equal to the limit can mean that the interface still
// wanted more. The test follows the frame, so even a limit of 0 runs one.
int FrameDriver::run_until_idle(int limit) {
  int ran = 0;
  do {
    impl_->run();
    // A second frame runs whenever the limit allows, even if the first asks for none: with a limit
    // of 10, an interface at rest returns 2.
    ++ran;
  } while (ran < limit && (ran < 2 || impl_->shell->wants_next_frame()));
  return ran;
}

FixedClock& FrameDriver::clock() { return impl_->clock; }
void FrameDriver::advance(std::chrono::nanoseconds d) { impl_->clock.advance(d); }

void FrameDriver::move_mouse(Vec2 position) {
  // Callers give points, while the injected input holds pixels.
  impl_->input.mouse = detail::px(position);
  impl_->run();
}

void FrameDriver::press(MouseButton button) {
  impl_->input.buttons[std::size_t(button)] = true;
  impl_->run();
}

void FrameDriver::release(MouseButton button) {
  impl_->input.buttons[std::size_t(button)] = false;
  impl_->run();
}

// Moving, pressing and releasing each get their own frame, so a widget sees the pointer over it
// before the button goes down, and sees the button down before it comes up.
void FrameDriver::click(Vec2 position, MouseButton button) {
  move_mouse(position);
  press(button);
  release(button);
}

bool FrameDriver::click_label(std::string_view text) {
  // The search covers the last frame's labels, so a frame must have drawn the text already. When
  // several labels share the text, the first is clicked.
  auto label = find_label(text);
  if (!label) return false;
  click(label->rect.center());
  return true;
}

void FrameDriver::scroll(Vec2 delta) {
  impl_->input.wheel = {delta.x, delta.y};
  impl_->run();
}

void FrameDriver::key(Key key, Modifiers mods) {
  press_key(key, mods);
  release_key(key);
}

void FrameDriver::press_key(Key key, Modifiers mods) {
  // Pressing a held key again adds a second entry; release_key() erases all entries for that key
  // at once.
  impl_->input.keys.push_back(detail::key_code(key));
  impl_->input.mods = mods;
  impl_->run();
}

void FrameDriver::release_key(Key key) {
  std::erase(impl_->input.keys, detail::key_code(key));
  impl_->run();
  // Cleared after the frame, not before, so the release itself still carries the modifiers and
  // key_released() can match them. While another key is held they stay down.
  if (impl_->input.keys.empty()) impl_->input.mods = {};
}

void FrameDriver::type_text(std::string_view utf8) {
  // The loop has no step of its own: decode_utf8() moves i past each character it reads. All the
  // characters arrive in a single frame.
  for (std::size_t i = 0; i < utf8.size();) impl_->input.text.push_back(detail::decode_utf8(utf8, i));
  impl_->run();
}

void FrameDriver::drop_files(std::vector<std::string> paths) {
  // A drag begun with drag_over() is ended through its source first. The paths reach the context
  // directly in either case, so a drop also works without a drag before it.
  if (impl_->dragging) {
    impl_->drag->drop(impl_->shell->window());
    impl_->dragging = false;
    impl_->await_drag_change();
  }
  impl_->shell->context().dropped_files = std::move(paths);
  impl_->run();
}

void FrameDriver::drag_over(const std::vector<std::string>& types) {
  // The source is opened on first use and kept for later drags. If it cannot be opened, no frame
  // runs and no drag counts as started.
  if (!impl_->drag) impl_->drag = detail::DragSource::open();
  if (!impl_->drag) return;
  impl_->drag->enter(impl_->shell->window(), types);
  impl_->dragging = true;
  impl_->await_drag_change();
  impl_->run();
}

void FrameDriver::drag_away() {
  if (!impl_->dragging) return;
  impl_->drag->leave(impl_->shell->window());
  impl_->dragging = false;
  impl_->await_drag_change();
  impl_->run();
}

void FrameDriver::resize(int width, int height) {
  glfwSetWindowSize(impl_->shell->window(), width, height);
  // The server answers the resize asynchronously; wait for it, bounded.
  for (int i = 0; i < 200; ++i) {
    int w = 0;
    int h = 0;
    glfwPollEvents();
    glfwGetFramebufferSize(impl_->shell->window(), &w, &h);
    if (w == width && h == height) break;
    glfwWaitEventsTimeout(0.05);
  }
  // Read only after the wait, since facts taken earlier would describe the window before the
  // resize.
  detail::read_window_facts(impl_->shell->window(), impl_->shell->context().window_facts);
  impl_->run();
}

void FrameDriver::set_focused(bool focused) {
  impl_->input.focused = focused;
  impl_->run();
}

void FrameDriver::observe_frames(FrameObserver observer) { impl_->shell->observe_frames(std::move(observer)); }

Image FrameDriver::read_back() const { return impl_->shell->read_back(); }
const std::string& FrameDriver::title() const { return impl_->shell->title(); }
bool FrameDriver::urgent() const { return detail::urgency_hint(impl_->shell->window()); }
std::optional<Image> FrameDriver::icon() const { return detail::window_icon(impl_->shell->window()); }
bool FrameDriver::close_requested() const { return glfwWindowShouldClose(impl_->shell->window()) != 0; }

std::string FrameDriver::clipboard_text() const {
  const char* text = glfwGetClipboardString(impl_->shell->window());
  // GLFW gives null when it has no text to return, and a std::string must not be built from null.
  // The copy also frees the caller from the lifetime of GLFW's buffer.
  return text ? text : "";
}

}  // namespace tirna::platform::ui

/*
 * Opens a GLFW window with an OpenGL 3.3 context, joins ImGui and the kit's context to it, and
 * drives it one frame at a time. Opening builds the parts in dependency order and records which
 * backends started, so the destructor can also take down a half-opened shell. A frame brings fonts
 * and style up to date, fills the input, runs the caller's function, renders, optionally reads the
 * pixels back, and swaps. Code inside the frame leaves its wishes in the context, such as a title,
 * a close or a redraw time; they are carried out once the picture is shown. The observer comes
 * last.
 */
#include "shell.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "style_apply.hpp"
#include "urgency.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::platform::ui::detail {
namespace {

// A global, since GLFW's error callback carries no user pointer. A later error overwrites an
// earlier one.
std::string last_glfw_error;

void on_glfw_error(int, const char* description) { last_glfw_error = description ? description : ""; }

common::Error open_error() {
  return common::message_error("gui-window-open-1", {{"e", last_glfw_error.empty() ? "GLFW" : last_glfw_error}});
}

// Needs GLFW initialised. Without a monitor, or with a scale that is not positive, the answer is
// 1.
float monitor_scale() {
  float x = 1;
  float y = 1;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
  return x > 0 ? x : 1;
}

// Lets the future hand over the font set together with the atlas it baked into.
struct BakedFonts {
  FontSet fonts;
  std::unique_ptr<ImFontAtlas> atlas;
};

// Reads the font files and bakes the first atlas. Neither needs ImGui's context, and nothing else
// uses ImGui while a window opens.
BakedFonts bake_fonts(const FontFiles& files, float body_pixels) {
  BakedFonts baked{FontSet(files), std::make_unique<ImFontAtlas>()};
  baked.fonts.rebuild_if_needed(*baked.atlas, body_pixels);
  return baked;
}

}  // namespace

common::Result<std::unique_ptr<Shell>> Shell::open(const ShellOptions& options, const Clock& clock) {
  glfwSetErrorCallback(on_glfw_error);
  // Keeps a message left by an earlier attempt out of this one's error.
  last_glfw_error.clear();
  if (!glfwInit()) return common::fail(open_error());
  const StyleRecord dark = options.dark_style.value_or(default_dark_style());
  const StyleRecord light = options.light_style.value_or(default_light_style());
  // Reading the font files and baking the first atlas take tens of milliseconds, so they run
  // while GLFW opens the window. The window's scale is the monitor's on X11; should they differ,
  // the first frame bakes again.
  const float guessed_scale = options.scale > 0 ? options.scale : monitor_scale();
  // Passing the options by reference holds because the future of std::async waits in its
  // destructor: an early return below still joins the thread before the caller's options can go
  // away.
  std::future<BakedFonts> baking = std::async(std::launch::async, bake_fonts, std::cref(options.fonts),
                                              dark.text_size(TextStyle::Body) * guessed_scale);
  std::unique_ptr<Shell> shell(new Shell);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_MAXIMIZED, options.maximised ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  shell->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!shell->window_) {
    // Built before GLFW is shut down, while the message of the failed call is still the last one.
    auto error = open_error();
    glfwTerminate();
    return common::fail(std::move(error));
  }
  shell->title_ = options.title;
  if (options.icon) {
    // GLFW's struct wants a mutable pointer, but glfwSetWindowIcon just reads and copies the
    // pixels.
    GLFWimage icon{options.icon->width, options.icon->height, const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(shell->window_, 1, &icon);
  }
  shell->drag_watch_ = std::make_unique<DragWatch>(shell->window_);
  glfwMakeContextCurrent(shell->window_);
  // Acts on the current context, so it must follow glfwMakeContextCurrent.
  glfwSwapInterval(options.headless ? 0 : 1);
  // Takes effect when both minimums are set; the maximum stays open.
  if (options.min_width > 0 && options.min_height > 0) {
    glfwSetWindowSizeLimits(shell->window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }

  // Waits for the bake to end. From here on the atlas and fonts are used by this thread alone.
  BakedFonts baked = baking.get();
  IMGUI_CHECKVERSION();
  shell->atlas_ = std::move(baked.atlas);
  // Given an atlas from outside, ImGui does not free it. The destructor destroys this context in
  // its body, before the atlas_ member is released.
  shell->imgui_ = ImGui::CreateContext(shell->atlas_.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is stored through the toolkit, least of all in the working folder
  io.LogFilename = nullptr;
  // A drag inside a window's body then leaves the window in place, which marking text by dragging
  // relies on.
  io.ConfigWindowsMoveFromTitleBarOnly = true;

  shell->context_ = std::make_unique<Context>(std::move(baked.fonts));
  Context& c = *shell->context_;
  c.dark = dark;
  c.light = light;
  io.FontDefault = c.fonts.default_font();
  set_current_context(&c);
  // Kept as a pointer and read in every frame, so the caller's clock must outlive the shell.
  c.clock = &clock;
  c.last_frame_time = clock.now();
  // The option wins, then the window's own scale, then 1. If this differs from the guess used for
  // baking, run_frame passes the new pixel size to the font set.
  float scale = options.scale;
  if (scale <= 0) {
    float sy = 1;
    glfwGetWindowContentScale(shell->window_, &scale, &sy);
    if (scale <= 0) scale = 1;
  }
  c.scale = scale;
  read_window_facts(shell->window_, c.window_facts);
  shell->pointer_shapes_ = std::make_unique<PointerShapes>();

  if (options.install_callbacks) options.install_callbacks(shell->window_);
  shell->backend_glfw_ = ImGui_ImplGlfw_InitForOpenGL(shell->window_, !options.headless);
  // Started only if the GLFW backend did, so one flag covers both failures below, and the
  // destructor shuts down just what was started.
  shell->backend_gl_ = shell->backend_glfw_ && ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!shell->backend_gl_) {
    // This failure does not come through GLFW's callback, so the text for the message is set by
    // hand.
    last_glfw_error = "OpenGL 3.3";
    return common::fail(open_error());
  }
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  return shell;
}

// Reads what the last capturing frame stored; with capture off, captured_ is not refreshed. Rows
// are flipped, as GL delivers the bottom one first: with height 3, row 0 is copied from row 2.
Image Shell::read_back() const {
  Image picture{captured_.width, captured_.height, std::vector<std::uint8_t>(captured_.rgba.size())};
  const std::size_t stride = std::size_t(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y) {
    std::copy_n(captured_.rgba.data() + std::size_t(picture.height - 1 - y) * stride, stride,
                picture.rgba.data() + y * stride);
  }
  // Blending may leave any alpha in the framebuffer, while the window is shown opaque.
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

// Also runs for each failure in open after the shell was made, hence the checks. The backends go
// first because they need the GL context, the window and ImGui's context; glfwTerminate comes
// last.
Shell::~Shell() {
  if (backend_gl_) ImGui_ImplOpenGL3_Shutdown();
  if (backend_glfw_) ImGui_ImplGlfw_Shutdown();
  if (imgui_) ImGui::DestroyContext(imgui_);
  pointer_shapes_.reset();
  if (context_) {
    // The GL context goes with the window: textures still alive are gone with it.
    set_current_context(nullptr);
  }
  drag_watch_.reset();  // before the display connection it watches closes
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

// A redraw time still in the future does not count here; it does once the clock has reached it.
bool Shell::wants_next_frame() const {
  const Context& c = *context_;
  return c.fonts.dirty() || c.style_dirty || (c.redraw_at && *c.redraw_at <= c.clock->now());
}

void Shell::run_frame(const std::function<void()>& frame, const InjectedInput* injected) {
  Context& c = *context_;
  ImGuiIO& io = ImGui::GetIO();
  // Must come before ImGui::NewFrame, since the atlas may not change during a frame. The texture
  // on the GPU is made anew because it still holds the old glyphs.
  if (c.fonts.rebuild_if_needed(*io.Fonts, c.style().text_size(TextStyle::Body) * c.scale)) {
    io.FontDefault = c.fonts.default_font();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  if (c.style_dirty) {
    apply_style(c.style(), c.scale);
    c.style_dirty = false;
  }
  ImGui_ImplOpenGL3_NewFrame();
  // Receives the zoom cursor wish of the previous frame; clearing it afterwards makes the widgets
  // ask again in this one.
  start_frame_input(window_, c.window_facts, *pointer_shapes_, injected != nullptr, c.zoom_cursor);
  c.zoom_cursor = false;

  const MonoTime now = c.clock->now();
  const float delta = std::chrono::duration<float>(now - c.last_frame_time).count();
  // The first frame has no predecessor, so it gets 1/60 s. After that ImGui insists on a positive
  // step, so a clock that stood still yields 0.00001 s instead of 0.
  io.DeltaTime = frames_ == 0 ? 1.0f / 60 : std::max(delta, 1e-5f);
  c.delta_seconds = io.DeltaTime;
  c.last_frame_time = now;
  if (injected) {
    io.MousePos = injected->mouse;
    for (std::size_t i = 0; i < injected->buttons.size(); ++i) io.MouseDown[i] = injected->buttons[i];
    io.MouseWheel = injected->wheel.y;
    io.MouseWheelH = injected->wheel.x;
    // The list holds all keys that are down, so whatever is absent from it counts as up.
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    for (int key : injected->keys) io.KeysDown[key] = true;
    io.KeyCtrl = injected->mods.ctrl;
    io.KeyShift = injected->mods.shift;
    io.KeyAlt = injected->mods.alt;
    for (char32_t ch : injected->text) io.AddInputCharacter(ch);
    c.focused = injected->focused;
    // Finds keys let go since the last injected frame: 65 and 67 held before and 67 now gives a
    // release of 65. Must run before the old list is overwritten.
    for (int key : injected_keys_) {
      if (std::find(injected->keys.begin(), injected->keys.end(), key) == injected->keys.end())
        c.key_releases.emplace_back(key, injected->mods);
    }
    injected_keys_ = injected->keys;
  } else {
    c.focused = c.window_facts.focused;
  }

  // Sorted in before `frame` runs, so a widget finds its request while it is being drawn.
  for (AccessRequest& request : access_queue_->take()) {
    if (request.text) c.texts_set[request.widget] = std::move(*request.text);
    else c.activations.insert(request.widget);
  }
  c.files_hovering = drag_watch_ && drag_watch_->files_hovering();
  c.in_frame = true;
  c.labels.clear();
  // Reset before the frame, so wants_next_frame afterwards answers for what this frame asked.
  c.redraw_at.reset();
  c.modals.clear();
  c.consumed_keys = 0;
  c.free_min = {0, 0};
  c.free_max = io.DisplaySize;
  ImGui::NewFrame();
  frame();
  // A widget after the zoomed picture that set a shape of ImGui's own has the last word.
  c.zoom_cursor = c.zoom_cursor && ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow;
  c.popup_was_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // The finished lists become the last frame's, and the swapped-out buffers are cleared and reused
  // by the next one.
  c.last_modals.swap(c.modals);
  c.last_labels.swap(c.labels);
  c.dropped_files.clear();
  c.key_releases.clear();
  // A request for a widget this frame did not draw is dropped; a text set may be a password.
  c.activations.clear();
  for (auto& [widget, text] : c.texts_set) common::secure_zero(text.data(), text.size());
  c.texts_set.clear();
  ImGui::Render();

  const int width = c.window_facts.pixel_width;
  const int height = c.window_facts.pixel_height;
  glViewport(0, 0, width, height);
  const StraightColor clear = to_straight(c.style().panel_fill);
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // A window without area, as when minimised, leaves the earlier picture in place.
  if (capture_ && width > 0 && height > 0) {
    // Into the same buffer every frame, as GL gives it (bottom row first): most frames are never
    // looked at, and a fresh zeroed picture per frame was most of a window test's time.
    captured_.width = width;
    captured_.height = height;
    captured_.rgba.resize(std::size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read before the swap, after which the back buffer's content is undefined.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, captured_.rgba.data());
  }
  glfwSwapBuffers(window_);
  // Waits until the draw data, which may still name these textures, has been rendered.
  if (!c.texture_deletes.empty()) {
    glDeleteTextures(GLsizei(c.texture_deletes.size()), c.texture_deletes.data());
    c.texture_deletes.clear();
  }
  c.in_frame = false;
  ++frames_;
  ++c.frame_number;

  // Before the observer, so a title changed in this frame is the one it is told.
  apply_requests();
  if (observer_) observer_(AccessFrame{c.last_labels, title_, c.focused, c.scale, c.window_origin,
                                      {io.DisplaySize.x, io.DisplaySize.y}, access_input_});
}

void Shell::apply_requests() {
  Context& c = *context_;
  if (c.title) {
    if (*c.title != title_) glfwSetWindowTitle(window_, c.title->c_str());
    title_ = std::move(*c.title);
    c.title.reset();
  }
  if (c.restore_requested) glfwRestoreWindow(window_);
  if (c.fullscreen_requested) set_fullscreen(*c.fullscreen_requested);
  if (c.focus_requested) glfwFocusWindow(window_);
  if (c.close_requested) glfwSetWindowShouldClose(window_, GLFW_TRUE);
  // The hint stays until the user has turned to the window.
  if (c.attention_requested && !c.focused && !urgent_) {
    urgent_ = true;
    set_urgency_hint(window_, true);
  } else if (c.focused && urgent_) {
    urgent_ = false;
    set_urgency_hint(window_, false);
  }
  // Cleared together, so that each request acts once.
  c.restore_requested = c.focus_requested = c.close_requested = c.attention_requested = false;
  c.fullscreen_requested.reset();
}

void Shell::set_fullscreen(bool on) {
  GLFWmonitor* current = glfwGetWindowMonitor(window_);
  // Besides saving work, this keeps a repeated request for full screen from storing the
  // full-screen geometry in windowed_.
  if (on == (current != nullptr)) return;
  if (!on) {
    glfwSetWindowMonitor(window_, nullptr, windowed_.x, windowed_.y, windowed_.w, windowed_.h, 0);
    return;
  }
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return;
  // The position and size must be stored before the switch, which replaces them; leaving full
  // screen puts them back.
  glfwGetWindowPos(window_, &windowed_.x, &windowed_.y);
  glfwGetWindowSize(window_, &windowed_.w, &windowed_.h);
  glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

}  // namespace tirna::platform::ui::detail

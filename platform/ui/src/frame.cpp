/*
 * Answers widget code's questions about the current frame and collects its wishes for the window,
 * mostly through the one shared context that detail::ctx() returns. Keys, modifiers and sizes are
 * read from ImGui's input state or from lists kept in the context. The title, focus, attention,
 * restore, close and fullscreen calls touch no window here; they only set fields in the context.
 * Delays are turned into absolute times on the context's clock, so whoever controls that clock
 * controls them too.
 */
#include "tirna/platform/ui/frame.hpp"

#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "context.hpp"

namespace tirna::platform::ui {
namespace {

int glfw_key(Key key) {
  switch (key) {
    case Key::Enter: return GLFW_KEY_ENTER;
    case Key::Escape: return GLFW_KEY_ESCAPE;
    case Key::Tab: return GLFW_KEY_TAB;
    case Key::Backspace: return GLFW_KEY_BACKSPACE;
    case Key::Delete: return GLFW_KEY_DELETE;
    case Key::Left: return GLFW_KEY_LEFT;
    case Key::Right: return GLFW_KEY_RIGHT;
    case Key::Up: return GLFW_KEY_UP;
    case Key::Down: return GLFW_KEY_DOWN;
    case Key::Home: return GLFW_KEY_HOME;
    case Key::End: return GLFW_KEY_END;
    case Key::PageUp: return GLFW_KEY_PAGE_UP;
    case Key::PageDown: return GLFW_KEY_PAGE_DOWN;
    case Key::A: return GLFW_KEY_A;
    case Key::C: return GLFW_KEY_C;
    case Key::V: return GLFW_KEY_V;
    case Key::X: return GLFW_KEY_X;
    case Key::Y: return GLFW_KEY_Y;
    case Key::Z: return GLFW_KEY_Z;
  }
  return GLFW_KEY_UNKNOWN;
}

}  // namespace

namespace detail {
int key_code(Key key) { return glfw_key(key); }
}  // namespace detail

Rect screen_rect() { return {{0, 0}, detail::pt(ImGui::GetIO().DisplaySize)}; }

bool key_pressed(Key key) {
  // The enumerator's value is its bit number, so it must stay below the width of unsigned. modal()
  // sets the Escape bit once a dialog has used the press, which hides it from callers that ask
  // later.
  if (detail::ctx().consumed_keys & (1u << unsigned(key))) return false;
  // The false turns off key repeat, so a key held down counts as one press.
  return ImGui::IsKeyPressed(glfw_key(key), false);
}

bool key_released(Key key, Modifiers held) {
  const int code = glfw_key(key);
  for (const auto& [released, mods] : detail::ctx().key_releases) {
    // A modifier asked for must have been down at the release, but extra ones do not matter:
    // asking for ctrl matches a ctrl+shift release, while asking for ctrl+shift does not match
    // ctrl alone.
    if (released == code && (mods.ctrl || !held.ctrl) && (mods.shift || !held.shift) && (mods.alt || !held.alt))
      return true;
  }
  return false;
}

Modifiers modifiers() {
  const ImGuiIO& io = ImGui::GetIO();
  return {io.KeyCtrl, io.KeyShift, io.KeyAlt};
}

bool text_input_active() { return ImGui::GetIO().WantTextInput; }

std::span<const std::string> dropped_files() { return detail::ctx().dropped_files; }
bool files_hovering() { return detail::ctx().files_hovering; }

bool window_focused() { return detail::ctx().focused; }

void request_redraw_after(std::chrono::milliseconds delay) {
  auto& c = detail::ctx();
  c.request_redraw_at(c.clock->now() + delay);
}

void request_step_after(std::chrono::milliseconds delay) {
  auto& c = detail::ctx();
  const MonoTime at = c.clock->now() + delay;
  // The earliest request wins: with a step due in 50 ms, asking for 200 ms changes nothing and
  // asking for 10 ms replaces it.
  if (!c.step_at || at < *c.step_at) c.step_at = at;
}

// 16 ms is about one frame at 60 Hz. One call makes one request, so an animation has to call this
// in every frame it runs.
void keep_animating() { request_redraw_after(std::chrono::milliseconds(16)); }

float frame_delta_seconds() { return detail::ctx().delta_seconds; }

void set_window_title(std::string_view title) { detail::ctx().title = std::string(title); }
void focus_window() { detail::ctx().focus_requested = true; }
void request_attention() { detail::ctx().attention_requested = true; }
void restore_window() { detail::ctx().restore_requested = true; }
void close_window() { detail::ctx().close_requested = true; }
void set_fullscreen(bool on) { detail::ctx().fullscreen_requested = on; }

// ImGui takes a null-terminated string, which a string_view does not promise, hence the copy.
void set_clipboard_text(std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); }

std::string clipboard_text() {
  const char* text = ImGui::GetClipboardText();
  return text ? text : "";
}

void set_cursor(Cursor cursor) {
  // Written on every call, so a later request for another cursor also cancels an earlier zoom.
  detail::ctx().zoom_cursor = cursor == Cursor::ZoomIn;
  switch (cursor) {
    case Cursor::Arrow: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
    case Cursor::Hand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    case Cursor::Text: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
    case Cursor::ResizeHorizontal: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case Cursor::ResizeVertical: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    // The shell shows its own shape while ImGui's stays the arrow.
    case Cursor::ZoomIn: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
  }
}

Cursor frame_cursor() {
  // Must come before the switch: ImGui holds the arrow during a zoom, so the switch alone would
  // answer Arrow.
  if (detail::ctx().zoom_cursor) return Cursor::ZoomIn;
  switch (ImGui::GetMouseCursor()) {
    case ImGuiMouseCursor_Hand: return Cursor::Hand;
    case ImGuiMouseCursor_TextInput: return Cursor::Text;
    case ImGuiMouseCursor_ResizeEW: return Cursor::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNS: return Cursor::ResizeVertical;
    default: return Cursor::Arrow;
  }
}

void note_text(std::string_view text) { detail::ctx().fonts.note(text); }

void set_ui_scale(float pixels_per_point) {
  auto& c = detail::ctx();
  // Returning on an unchanged scale lets callers pass it repeatedly without restyling and
  // resetting the font sizes each time.
  if (pixels_per_point <= 0 || pixels_per_point == c.scale) return;
  c.scale = pixels_per_point;
  c.style_dirty = true;
  c.fonts.reset_sizes();
}

float ui_scale() { return detail::ctx().scale; }
std::uint64_t fonts_generation() { return detail::ctx().fonts.generation(); }

}  // namespace tirna::platform::ui

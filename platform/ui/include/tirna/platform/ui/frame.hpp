#pragma once
// What a frame function asks of the window it draws in: the screen's size, keys pressed this frame,
// dropped files, redraw requests, the title, focus and the clipboard. Valid during a frame; the
// requests to the window (redraws, title, focus, attention, restore, close) also in the window's
// step between frames.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

enum class Key : std::uint8_t {
  Enter, Escape, Tab, Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown,
  A, C, V, X, Y, Z,
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class MouseButton : std::uint8_t { Primary, Secondary, Middle };

// The window's area in points.
Rect screen_rect();

bool key_pressed(Key key);
// Whether `key` was let go since the last frame while the modifiers set in `held` were down (the
// others are not looked at).
bool key_released(Key key, Modifiers held = {});
Modifiers modifiers();
// True while some text field has the keyboard.
bool text_input_active();

// Paths dropped on the window since the last frame.
std::span<const std::string> dropped_files();
// Whether files are being dragged over the window from another program, not yet dropped.
bool files_hovering();

// Whether the window has the input focus.
bool window_focused();

// Asks for another frame after `delay` even if nothing else happens.
void request_redraw_after(std::chrono::milliseconds delay);
// Asks the window to run its step again after `delay` (a timer of the program's own), drawing a
// frame only when the step says what is shown changed. Called from the step; each step asks
// anew, as each frame asks for its redraws.
void request_step_after(std::chrono::milliseconds delay);
// Keeps frames coming for a short while (an animation that runs).
void keep_animating();

// Seconds since the frame before (from the frame's monotonic clock).
float frame_delta_seconds();

void set_window_title(std::string_view title);
void focus_window();
// Asks the desktop to draw the user's eye to the window until it has the focus.
void request_attention();
void restore_window();
void close_window();
// Puts the window on the whole of its monitor, or back where it was.
void set_fullscreen(bool on);

void set_clipboard_text(std::string_view text);
std::string clipboard_text();

enum class Cursor : std::uint8_t { Arrow, Hand, Text, ResizeHorizontal, ResizeVertical, ZoomIn };
void set_cursor(Cursor cursor);
// The pointer shape the last frame asked for.
Cursor frame_cursor();

}  // namespace tirna::platform::ui

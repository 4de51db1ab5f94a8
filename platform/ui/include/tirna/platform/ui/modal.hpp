#pragma once
// Modal dialogs: a backdrop of their own dims the window and takes every click outside the dialog.
// A click on it, a close raised by the contents, or Escape while the dialog is the topmost and no
// popup is open asks to close it. Closing is the caller's: it stops drawing the dialog.

#include <functional>
#include <optional>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

struct ModalOptions {
  Color backdrop{0, 0, 0, 100};
  std::optional<Color> fill;  // the style's window fill when absent
  std::optional<Margins> margins;
  float rounding = 8;
  float width = 0;  // 0 fits the contents
};

struct ModalResponse {
  bool backdrop_clicked = false;
  bool close_raised = false;    // by the contents, through close_modal
  bool escape_pressed = false;  // only for the topmost dialog with no popup open; Escape is then taken
  Rect rect;
};

ModalResponse modal(std::string_view id, const ModalOptions& options, const std::function<void()>& contents);

// Called from a dialog's contents ("Cancel", "Close"): asks the enclosing dialog to close.
void close_modal();

inline bool modal_close_requested(const ModalResponse& r) {
  return r.backdrop_clicked || r.close_raised || r.escape_pressed;
}

}  // namespace tirna::platform::ui

#pragma once
// Text fields: single- and multi-line, with a hint, masked for passwords. UTF-8 in and out; every
// character, emoji above U+FFFF included, stays whole through typing, moving and deleting.

#include <string>
#include <string_view>

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {

struct TextFieldOptions {
  std::string_view hint;
  float width = 0;   // points; 0 fills the row
  float height = 0;  // points; 0 is one line (multi-line: `rows` lines)
  int rows = 1;      // above 1: multi-line
  bool masked = false;
  // The toolkit's copy of the text (its edit buffer and undo history) is wiped as soon as the field
  // lets the keyboard go, so a password lives only in the caller's string.
  bool secret = false;
  // Takes the keyboard from the next frame on, as if clicked: for a field that should be typed
  // into again at once (the message composer after a send). Set it for one frame.
  bool take_focus = false;
};

Response text_field(std::string_view id, std::string& text, const TextFieldOptions& options = {});

// Wipes the toolkit's edit buffer and undo history of whichever field holds them, and takes the
// keyboard from it: for a screen that closes while a secret is being typed.
void wipe_text_field_state();

}  // namespace tirna::platform::ui

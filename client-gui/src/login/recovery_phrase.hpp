#pragma once

#include <string_view>

namespace tirna::gui {

// The new account's recovery phrase and the tick that lets the user go on; true in the frame the
// user presses "Continue to chat".
bool render_recovery_phrase(float width, std::string_view phrase, bool& saved);
// Fills the central panel with the phrase screen's centred column.
bool render_recovery_phrase_page(std::string_view phrase, bool& saved);

}  // namespace tirna::gui

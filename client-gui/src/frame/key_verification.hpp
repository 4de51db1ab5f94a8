#pragma once
// The key-verification window: the safety number shared with another user, in groups of five
// digits, to be compared on both sides. Lives as long as the request it shows.

#include <string>
#include <string_view>

#include "state/ui_state.hpp"

namespace tirna::gui {

// The number in groups of 5 characters (the last may be shorter), single spaces between them.
std::string safety_number_groups(std::string_view number);

// Drawn while a verification is asked for; closing the window forgets the request, so a late
// answer finds nothing to fill.
void render_key_verification_window(UiState& state);

}  // namespace tirna::gui

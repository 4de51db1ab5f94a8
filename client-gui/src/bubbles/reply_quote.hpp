#pragma once
// The quoted message inside a reply: a tinted box with an accent bar at its left edge.

#include <string>
#include <string_view>

#include "bubbles/bubble_colours.hpp"

namespace tirna::gui {

// The first 80 characters of the quoted text, as the quote shows them.
std::string quote_excerpt(std::string_view text);

// Draws the quote; true when it was clicked this frame (the bubble then acts on the quoted message).
bool reply_quote(std::string_view id, std::string_view author, std::string_view quoted, bool mine,
                 const BubbleColours& colours);

}  // namespace tirna::gui

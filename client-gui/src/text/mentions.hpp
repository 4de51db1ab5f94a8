#pragma once
// Mentions as the message text is drawn: the length of a mentioned name, and a text appended to a
// layout job with its mentions in their own colour.

#include <cstddef>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/text.hpp"

namespace tirna::gui {

// The byte length of the name that begins `text`: letters, digits and "_" of any script, with a
// single "-" or "." inside when a name character follows it. 0 when no name begins there.
std::size_t mention_name_len(std::string_view text);

// Appends `text` to `job` in `base`, with each "@name" (or "@name@host") in `mention_color`. Any
// "@" followed by a name counts: whether that user exists is not asked here.
void layout_message_text(platform::ui::TextJob& job, std::string_view text, const platform::ui::TextFormat& base,
                         platform::ui::Color mention_color);

}  // namespace tirna::gui

#pragma once

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace tirna::gui {

// The question a handed-over link asks before it acts: joining a server, a conversation, or
// opening a conversation with a named user.
std::string link_question(std::string_view link);

// The confirmation shows a link, and the name its question gives, of at most this many bytes;
// a longer one cut and ended with "…" (laying out kilobytes of it would cost every frame).
inline constexpr std::size_t kLongestShownLink = 300;

// The confirmation of `link_to_confirm`: "Open" sends the link to the backend, "Cancel", Escape or
// a click beside the dialog drops it.
void render_link_confirm(App& app, UiState& state);

}  // namespace tirna::gui

#pragma once
// Text wrapped at a width that the user can mark with the mouse (a drag; a double click marks a
// word, a triple click all of it) and copy with Ctrl+C. What is copied is the text's own bytes, so
// the spaces where lines were broken come along and nothing is added.

#include <string_view>
#include <vector>

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {

Response selectable_text(std::string_view id, std::string_view text, const TextLook& look, float wrap_width);

// The lines `text` is shown in by selectable_text at `wrap_width` points, without the spaces the
// lines were broken at. Valid only during a frame (it measures with the frame's fonts).
std::vector<std::string_view> wrapped_lines(std::string_view text, const TextLook& look, float wrap_width);

}  // namespace tirna::platform::ui

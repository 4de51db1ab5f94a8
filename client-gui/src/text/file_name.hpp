#pragma once
// File names the window makes from what others chose (a received file's name, a conversation's
// title) cut to what a file system takes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tirna::gui {

// The longest name a Linux file system takes, in bytes.
inline constexpr std::size_t kLongestFileName = 255;

// `stem` followed by `ending` (an extension, or " (2)" and one), the stem cut at a character
// boundary so that the whole is at most kLongestFileName bytes; `ending` is kept whole unless it
// alone is longer, when the whole name is cut instead.
std::string fitted_file_name(std::string_view stem, std::string_view ending);

}  // namespace tirna::gui

#pragma once
// UTF-8 checks shared by the listener and the install code.

#include <string_view>

namespace tirna::platform::desktop::detail {

bool is_valid_utf8(std::string_view text) noexcept;

// `text` without Unicode white space at both ends; `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace tirna::platform::desktop::detail

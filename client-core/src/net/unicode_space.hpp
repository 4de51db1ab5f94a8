#pragma once
// Unicode white space (the White_Space property) at the ends of UTF-8 text.

#include <string_view>

namespace tirna::core::net_detail {

// `text` without the white-space characters at both ends; invalid UTF-8 counts as non-space.
std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace tirna::core::net_detail

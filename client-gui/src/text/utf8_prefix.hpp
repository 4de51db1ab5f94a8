#pragma once
// Cutting UTF-8 text to a number of bytes without splitting a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace tirna::gui {

// The longest prefix of `text` of at most `max_bytes` bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `text` when it has at most `max_bytes` bytes; else that prefix followed by "…".
std::string shortened(std::string_view text, std::size_t max_bytes);

}  // namespace tirna::gui

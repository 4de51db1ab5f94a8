/*
 * Validates and trims UTF-8 by stepping through it with ICU, one code point at a time.
 */
#include "text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tirna::platform::desktop::detail {
namespace {

// Moves pos past one code point and returns it, or a negative value for an ill-formed sequence.
UChar32 next(std::string_view text, std::int32_t& pos) noexcept {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, static_cast<std::int32_t>(text.size()), c);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
  // Positions are 32-bit, so longer text is refused.
  if (text.size() > INT32_MAX) return false;
  for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(text.size());) {
    if (next(text, pos) < 0) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < size) {
    std::int32_t pos = start;
    if (!u_isUWhiteSpace(next(text, pos))) break;
    start = pos;
  }
  std::int32_t end = start;
  for (std::int32_t pos = start; pos < size;) {
    // The end follows the last character that is not white space: " a b " gives start 1, end 4 and
    // "a b".
    if (!u_isUWhiteSpace(next(text, pos))) end = pos;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace tirna::platform::desktop::detail

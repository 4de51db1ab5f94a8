/*
 * Reads dotted version numbers and orders two of them. Anything from the first "-" or "+" is
 * dropped before the numbers are read, so "1.2.0-beta" and "1.2.0" are equal and neither is less.
 * If either text does not parse, the comparison is false whichever way round it is asked.
 */
#include "tirna/common/version.hpp"

#include <charconv>

#include "tirna/common/unicode_text.hpp"

namespace tirna::common {
namespace {

// A non-empty run of decimal digits that fits in 32 bits.
std::optional<std::uint32_t> parse_number(std::string_view piece) {
  std::uint32_t value = 0;
  const char* end = piece.data() + piece.size();
  if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(piece.data(), end, value);
  // Overflow sets `error`, while a tail such as the "x" in "1x" leaves `stop` short of `end`.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = trim_white_space(text);
  text = text.substr(0, text.find_first_of("-+"));

  std::uint32_t numbers[3] = {0, 0, 0};
  for (std::size_t index = 0; index < 3; ++index) {
    const std::size_t dot = text.find('.');
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[index] = *number;
    // Components not given stay zero: "1.2" reads as 1.2.0.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return Version{numbers[0], numbers[1], numbers[2]};
}

bool version_less_than(std::string_view a, std::string_view b) {
  const auto older = parse_version(a);
  const auto newer = parse_version(b);
  return older && newer && *older < *newer;
}

}  // namespace tirna::common

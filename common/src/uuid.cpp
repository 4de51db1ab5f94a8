/*
 * Turns UUID text into sixteen octets and back, and makes random UUIDs. Parsing picks a layout by
 * the length of the text, takes off any braces or prefix, and gives the rest to one digit reader,
 * so the same UUID gives the same octets in whichever accepted form it came. Printing gives
 * lowercase digits with hyphens, a form that parsing accepts again.
 */
#include "tirna/common/uuid.hpp"

#include <sodium.h>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/hex_digits.hpp"

namespace tirna::common {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kHyphenatedLength = 36;

bool is_hyphen_position(std::size_t i) noexcept { return i == 8 || i == 13 || i == 18 || i == 23; }

// Reads 32 hexadecimal digits, with hyphens at the group boundaries when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) noexcept {
  Uuid::Octets octets{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_digit_value(text[i]);
    if (value < 0) return std::nullopt;
    // The high digit comes first: "6" stores 0x06, then "7" makes it 0x06 << 4 | 7 = 0x67.
    octets[digit / 2] = static_cast<std::uint8_t>(octets[digit / 2] << 4 | value);
    ++digit;
  }
  // Callers pass 32 characters, or 36 of which 4 are hyphens, so `digit / 2` stays within the
  // sixteen octets.
  if (digit != 32) return std::nullopt;
  return Uuid(octets);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) noexcept {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case kHyphenatedLength:
      return parse_digits(text, true);
    case kHyphenatedLength + 2:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, kHyphenatedLength), true);
    case kHyphenatedLength + kUrnPrefix.size():
      if (!starts_with_ignoring_ascii_case(text, kUrnPrefix)) return std::nullopt;
      return parse_digits(text.substr(kUrnPrefix.size()), true);
    default:
      return std::nullopt;
  }
}

Uuid Uuid::random_v4() noexcept {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  Octets octets;
  randombytes_buf(octets.data(), octets.size());
  // Fixing four bits here and two below leaves 122 random ones; 0xab becomes 0x4b.
  octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0f) | 0x40);  // version 4
  octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3f) | 0x80);  // RFC 9562 variant
  return Uuid(octets);
}

std::string Uuid::to_string() const {
  std::string text;
  text.reserve(kHyphenatedLength);
  for (std::size_t i = 0; i < octets_.size(); ++i) {
    // Octets 4, 6, 8 and 10 start at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kLowerHexDigits[octets_[i] >> 4]);
    text.push_back(kLowerHexDigits[octets_[i] & 0x0f]);
  }
  return text;
}

}  // namespace tirna::common

/*
 * Finds "@name" mentions in message text, ignoring case. mentions_user lowers both sides and
 * searches for the sign and name together, then name_ends_at rules out longer names that merely
 * start the same; mentions_everyone repeats that for each group name.
 */
#include "tirna/common/mention.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "tirna/common/hex.hpp"
#include "tirna/common/unicode_text.hpp"

namespace tirna::common {
namespace {

constexpr std::string_view kEverybodyNames[] = {"everyone", "here", "все"};

bool is_word_character(UChar32 c) noexcept {
  if (c == '_') return true;
  // Malformed UTF-8 arrives as a negative value and counts as no part of a word.
  if (c < 0) return false;
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Whether the name that ends at `pos` ends there, rather than being the start of a longer name.
bool name_ends_at(std::string_view text, std::size_t pos) noexcept {
  if (pos == text.size()) return true;
  const UChar32 next = next_code_point(text, pos);
  if (is_word_character(next)) return false;
  // A hyphen or dot belongs to the name only if a word character follows: "@ann." mentions "ann",
  // but "@ann.b" and "@ann-b" do not.
  if (next != '-' && next != '.') return true;
  if (pos == text.size()) return true;
  return !is_word_character(next_code_point(text, pos));
}

}  // namespace

bool has_mention_sign(std::string_view text) noexcept { return text.find('@') != std::string_view::npos; }

bool mentions_user(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  const std::string haystack = unicode_lower(text);
  const std::string needle = "@" + unicode_lower(name);
  for (std::size_t found = haystack.find(needle); found != std::string::npos;
       found = haystack.find(needle, found + needle.size())) {
    if (name_ends_at(haystack, found + needle.size())) return true;
  }
  return false;
}

bool mentions_everyone(std::string_view text) {
  return std::ranges::any_of(kEverybodyNames, [&](std::string_view name) { return mentions_user(text, name); });
}

// At most the first 8 bytes, so up to 16 digits.
std::string short_hex(ByteView bytes) { return to_hex(bytes.first(std::min<std::size_t>(bytes.size(), 8))); }

}  // namespace tirna::common

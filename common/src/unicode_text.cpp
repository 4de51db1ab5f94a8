/*
 * Walks, cleans and converts UTF-8 text with ICU. next_code_point and previous_code_point do the
 * decoding for the scanning functions and report malformed bytes as a negative value, which each
 * caller must handle. Case mapping and repair go through ICU's UTF-16 string instead.
 */
#include "tirna/common/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tirna::common {
namespace {

// ICU's macros index with 32-bit integers; a window of one sequence's length keeps them in range.
constexpr std::size_t kMaxSequence = 4;

// Malformed sequences become U+FFFD here, and valid_utf8 relies on that alone for its repair.
icu::UnicodeString to_unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// Needs pos below text.size(), since at least one byte is read. pos moves on by at least one even
// over malformed bytes, so loops over it end.
UChar32 next_code_point(std::string_view text, std::size_t& pos) noexcept {
  const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
  const auto length = static_cast<std::int32_t>(std::min(text.size() - pos, kMaxSequence));
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(window, i, length, c);
  pos += static_cast<std::size_t>(i);
  return c;
}

// Needs pos above zero, and moves it back to the start of the sequence that ends there.
UChar32 previous_code_point(std::string_view text, std::size_t& pos) noexcept {
  const std::size_t back = std::min(pos, kMaxSequence);
  const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + pos - back);
  auto i = static_cast<std::int32_t>(back);
  UChar32 c;
  U8_PREV(window, 0, i, c);
  // The index starts at back and falls by the sequence's length: with pos 10 and a three-byte
  // character it goes from 4 to 1, and pos becomes 7.
  pos -= back - static_cast<std::size_t>(i);
  return c;
}

void append_code_point(std::string& out, UChar32 c) {
  char buffer[kMaxSequence];
  std::int32_t length = 0;
  [[maybe_unused]] UBool error = false;
  // For a surrogate or a value beyond U+10FFFF the macro writes nothing and length stays 0, so
  // nothing is appended.
  U8_APPEND(buffer, length, static_cast<std::int32_t>(kMaxSequence), c, error);
  out.append(buffer, static_cast<std::size_t>(length));
}

bool is_white_space(UChar32 c) noexcept { return c >= 0 && u_isUWhiteSpace(c); }

bool contains_white_space(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_white_space(next_code_point(text, pos))) return true;
  }
  return false;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps the two scans from crossing.
  while (end > begin) {
    std::size_t previous = end;
    if (!is_white_space(previous_code_point(text, previous))) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

// Negative values also pass the first test, so callers have to deal with malformed input
// beforehand.
bool is_disguising_character(UChar32 c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string without_disguising_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const UChar32 c = next_code_point(text, pos);
    // Must come before the test below, which would drop malformed bytes without a trace.
    if (c < 0) append_code_point(out, 0xFFFD);
    else if (!is_disguising_character(c)) append_code_point(out, c);
  }
  return out;
}

// The root locale makes the result the same on every machine; under a Turkish locale "I" would
// become a dotless "ı".
std::string unicode_lower(std::string_view text) { return to_utf8(to_unicode(text).toLower(icu::Locale::getRoot())); }

std::string unicode_upper(std::string_view text) { return to_utf8(to_unicode(text).toUpper(icu::Locale::getRoot())); }

std::string valid_utf8(std::string_view text) { return to_utf8(to_unicode(text)); }

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    if (next_code_point(text, pos) < 0) return false;
  }
  return true;
}

}  // namespace tirna::common

/*
 * Decodes character references by copying text up to each "&" and looking for a ";" shortly after
 * it. What lies between is tried first as a table name, then as a number; if neither fits, the "&"
 * is copied as it is and the scan goes on right behind it.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/hex_digits.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"

namespace tirna::link_preview {
namespace {

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

// Matching is exact and case-sensitive, so "&LT;" stays as written.
constexpr std::array<NamedReference, 11> kNamedReferences{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"#39", "'"},
    {"nbsp", " "},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"laquo", "\u00AB"},
    {"raquo", "\u00BB"},
}};

// A reference name holds at most this many characters, so its ";" is among the next 11.
constexpr std::size_t kLongestName = 10;

std::optional<std::uint32_t> parse_digits(std::string_view digits, std::uint32_t radix) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = common::hex_digit_value(c);
    if (digit < 0 || static_cast<std::uint32_t>(digit) >= radix) return std::nullopt;
    // The value was at most UINT32_MAX before this step, so the product fits 64 bits and the check
    // below catches the excess.
    value = value * radix + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Appends what the reference `name` (between "&" and ";") stands for; false if it is none.
bool append_reference(std::string& out, std::string_view name) {
  for (const auto& ref : kNamedReferences) {
    if (ref.name == name) {
      out += ref.text;
      return true;
    }
  }
  if (!name.starts_with('#')) return false;
  std::optional<std::uint32_t> value;
  // A bare "#x" falls to the decimal branch, where "x" is no digit and the reference is refused.
  if (name.size() > 2 && (name[1] == 'x' || name[1] == 'X')) {
    value = parse_digits(name.substr(2), 16);
  } else {
    value = parse_digits(name.substr(1), 10);
  }
  // Surrogates and values above 0x10FFFF are not characters and cannot be written as UTF-8.
  const bool scalar = value && *value <= 0x10FFFF && (*value < 0xD800 || *value > 0xDFFF);
  if (!scalar) return false;
  common::append_code_point(out, static_cast<UChar32>(*value));
  return true;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) break;
    out.append(text, at, amp - at);
    // Names are ASCII, so looking for ";" by bytes or by characters finds the same references.
    const std::string_view window = text.substr(amp + 1, kLongestName + 1);
    const std::size_t semicolon = window.find(';');
    if (semicolon != std::string_view::npos && append_reference(out, window.substr(0, semicolon))) {
      // Continues behind the ";" without rereading the output, so "&amp;lt;" becomes "&lt;" and
      // not "<".
      at = amp + 1 + semicolon + 1;
    } else {
      out += '&';
      // Skips only the "&", since the text after it may hold a reference: in "a & &lt;" the second
      // one is still decoded.
      at = amp + 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace tirna::link_preview

/*
 * Percent-encodes single bytes by the rules of the address part they go into, and decodes whole
 * strings. "%" is in none of the sets, so escapes already in the text pass through unchanged and
 * are not encoded twice.
 */
#include "url_encoding.hpp"

#include "tirna/common/hex_digits.hpp"

namespace tirna::link_preview {
namespace {

bool in_set(unsigned char c, EncodeSet set) {
  // Holds for each set, so the strings below list printable ASCII only.
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::c0_control) return false;
  const std::string_view fragment = " \"<>`";
  const std::string_view query = " \"#<>";
  const std::string_view path = " \"#<>?^`{}";
  const std::string_view userinfo = " \"#<>?`{}/:;=@[\\]^|";
  switch (set) {
    case EncodeSet::fragment:
      return fragment.contains(static_cast<char>(c));
    case EncodeSet::query:
      return query.contains(static_cast<char>(c));
    case EncodeSet::special_query:
      return c == '\'' || query.contains(static_cast<char>(c));
    case EncodeSet::path:
      return path.contains(static_cast<char>(c));
    case EncodeSet::userinfo:
      return userinfo.contains(static_cast<char>(c));
    case EncodeSet::c0_control:
      break;
  }
  return false;
}

}  // namespace

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_set(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  out += '%';
  out += common::kUpperHexDigits[byte >> 4];
  out += common::kUpperHexDigits[byte & 0x0F];
}

// Decodes in one pass without looking at its own output: "%2541" becomes "%41". A "%" without two
// hex digits after it, as in "%zz" or a final "%4", is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && common::hex_digit_value(text[i + 1]) >= 0 &&
        common::hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(common::hex_digit_value(text[i + 1]) * 16 + common::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tirna::link_preview

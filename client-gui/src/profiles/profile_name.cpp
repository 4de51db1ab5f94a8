#include "profiles/profile_name.hpp"

#include <unicode/uchar.h>

#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

namespace {

void escape_bytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += '_';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

bool is_letter_or_digit(UChar32 c) {
  return c > 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE);
}

void append_escaped(std::string& out, std::string_view text, bool keep_dot) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const UChar32 c = common::next_code_point(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    if (c == '_') {
      out += "__";
    } else if (c == '-' || (keep_dot && c == '.') || is_letter_or_digit(c)) {
      out += bytes;
    } else {
      escape_bytes(out, bytes);
    }
  }
}

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

std::string node_host(std::string_view node_address) {
  std::string_view host = common::trim_white_space(node_address);
  host = strip_repeated(host, "https://");
  host = strip_repeated(host, "http://");
  while (host.ends_with('/')) host.remove_suffix(1);
  return std::string(host);
}

std::string profile_name_for(std::string_view node_address, std::string_view username) {
  std::string out;
  append_escaped(out, username, false);
  out += '@';
  append_escaped(out, node_host(node_address), true);
  return out;
}

}  // namespace tirna::gui

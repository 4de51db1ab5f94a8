// Skipping the value of an unknown key: any depth, checked only for being well-formed JSON,
// with the open arrays and objects kept as bits on the heap instead of frames on the stack.

#include <vector>

#include "tirna/common/json/reader.hpp"

namespace tirna::common::json {

bool Reader::skip_string_body() {
  while (pos_ < end_) {
    const auto c = static_cast<unsigned char>(*pos_++);
    if (c == '"') return true;
    if (c < 0x20) {
      --pos_;
      return fail(Fault::control_character);
    }
    if (c != '\\') continue;
    if (pos_ == end_) break;
    const char e = *pos_++;
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        continue;
      case 'u':
        for (int i = 0; i < 4; ++i, ++pos_) {
          if (pos_ == end_) return fail(Fault::end_of_input, "a string");
          const char h = *pos_;
          const bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
          if (!hex) return fail(Fault::invalid_escape);
        }
        continue;
      default:
        --pos_;
        return fail(Fault::invalid_escape);
    }
  }
  return fail(Fault::end_of_input, "a string");
}

bool Reader::skip_value() {
  std::vector<bool> open;  // true: an object, false: an array
  // A key inside a skipped object, up to and including its colon.
  auto skip_key = [&] {
    const int c = peek();
    if (c == -1) return fail(Fault::end_of_input, "an object");
    if (c != '"') return fail(Fault::key_must_be_string);
    ++pos_;
    return skip_string_body() && expect_colon();
  };
  for (;;) {
    // A value starts here.
    Number number;
    switch (peek()) {
      case -1: return fail(Fault::end_of_input, "a value");
      case '{':
        ++pos_;
        if (peek() == '}') {
          ++pos_;
          break;
        }
        open.push_back(true);
        if (!skip_key()) return false;
        continue;
      case '[':
        ++pos_;
        if (peek() == ']') {
          ++pos_;
          break;
        }
        open.push_back(false);
        continue;
      case '"':
        ++pos_;
        if (!skip_string_body()) return false;
        break;
      case 't':
        if (!expect_literal("true")) return false;
        break;
      case 'f':
        if (!expect_literal("false")) return false;
        break;
      case 'n':
        if (!expect_literal("null")) return false;
        break;
      default:
        if (peek() != '-' && !(peek() >= '0' && peek() <= '9')) return fail(Fault::expected_value);
        if (!scan_number(number)) return false;
    }
    // A value has ended: close what it ends, until the next value of an open array or object.
    for (;;) {
      if (open.empty()) return true;
      const int c = peek();
      const bool in_object = open.back();
      if (c == (in_object ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (c == -1) return fail(Fault::end_of_input, in_object ? "an object" : "a list");
      if (c != ',') return fail(in_object ? Fault::expected_comma_or_brace : Fault::expected_comma_or_bracket);
      ++pos_;
      if (peek() == (in_object ? '}' : ']')) return fail(Fault::trailing_comma);
      if (in_object && !skip_key()) return false;
      break;
    }
  }
}

}  // namespace tirna::common::json

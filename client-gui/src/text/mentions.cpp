/*
 * Splits message text into plain and mention pieces for a layout job. layout_message_text cuts at
 * each "@" and asks mention_name_len how many bytes of name follow; name_char decides which code
 * points belong to a name.
 */
#include "text/mentions.hpp"

#include <unicode/uchar.h>

#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {
namespace {

bool name_char(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::size_t mention_name_len(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  bool after_separator = false;
  while (pos < text.size()) {
    std::size_t next = pos;
    const UChar32 c = common::next_code_point(text, next);
    if (name_char(c)) {
      end = next;
      after_separator = false;
    } else if ((c == '-' || c == '.') && !after_separator) {
      std::size_t behind = next;
      // A separator counts only with a name character behind it, and end has not moved yet: "bob."
      // gives 3, "a.b" gives 3.
      if (behind >= text.size() || !name_char(common::next_code_point(text, behind))) break;
      after_separator = true;
    } else {
      break;
    }
    pos = next;
  }
  return end;
}

void layout_message_text(platform::ui::TextJob& job, std::string_view text, const platform::ui::TextFormat& base,
                         platform::ui::Color mention_color) {
  platform::ui::TextFormat mention = base;
  mention.color = mention_color;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t at = rest.find('@');
    if (at == std::string_view::npos) {
      job.append(rest, base);
      return;
    }
    if (at > 0) job.append(rest.substr(0, at), base);
    rest = rest.substr(at);
    const std::size_t n = mention_name_len(rest.substr(1));
    // A lone "@" is drawn plain and stepped over, so the loop moves on.
    if (n == 0) {
      job.append(rest.substr(0, 1), base);
      rest = rest.substr(1);
      continue;
    }
    std::size_t len = 1 + n;
    if (len < rest.size() && rest[len] == '@') {
      const std::size_t m = mention_name_len(rest.substr(len + 1));
      if (m > 0) len += 1 + m;
    }
    job.append(rest.substr(0, len), mention);
    rest = rest.substr(len);
  }
}

}  // namespace tirna::gui

/*
 * Tidies text by code point: one function joins pieces with single spaces, the other shortens text
 * to a number of characters.
 */
#include <string>

#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"

namespace tirna::link_preview {

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (common::is_white_space(common::next_code_point(text, at))) {
      // The space is only noted here and written before the next visible character, so white space
      // at either end leaves nothing.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text, start, at - start);
  }
  return out;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  if (limit == 0) return {};
  std::size_t count = 0;
  std::size_t cut = 0;  // byte offset after the first limit - 1 characters
  for (std::size_t at = 0; at < text.size(); ++count) {
    // With limit 3 and four characters, cut lands before the third and the fourth triggers the
    // return.
    if (count == limit - 1) cut = at;
    if (count == limit) return std::string(text.substr(0, cut)) + "\u2026";
    common::next_code_point(text, at);
  }
  return std::string(text);
}

}  // namespace tirna::link_preview

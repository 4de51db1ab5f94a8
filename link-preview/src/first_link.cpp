#include <algorithm>
#include <array>

#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"

namespace tirna::link_preview {
namespace {

bool ends_link(UChar32 c) { return c == '"' || c == '<' || c == '>' || common::is_white_space(c); }

// Punctuation that closes the sentence around a link rather than belonging to it.
constexpr std::array<std::string_view, 10> kTrailingPunctuation{
    ".", ",", ";", ":", "!", "?", ")", "\u00BB", "\"", "'"};

// "https://x" is the shortest text taken for a link.
constexpr std::size_t kShortestLink = 9;

}  // namespace

std::optional<std::string_view> find_first_link(std::string_view text) {
  const std::size_t start = std::min(text.find("https://"), text.find("http://"));
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = start;
  while (end < text.size()) {
    std::size_t next = end;
    if (ends_link(common::next_code_point(text, next))) break;
    end = next;
  }
  std::string_view link = text.substr(start, end - start);
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string_view p : kTrailingPunctuation) {
      if (link.ends_with(p)) {
        link.remove_suffix(p.size());
        cut = true;
      }
    }
  }
  if (link.size() < kShortestLink) return std::nullopt;
  return link;
}

}  // namespace tirna::link_preview

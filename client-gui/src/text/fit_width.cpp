#include "text/fit_width.hpp"

#include <vector>

#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

std::string fit_width(const platform::ui::Painter& painter, std::string_view text, float size, float max_width) {
  if (painter.text_size(text, size).x <= max_width) return std::string(text);
  constexpr std::string_view kEllipsis = "…";
  std::vector<std::size_t> ends;  // byte ends of each character
  for (std::size_t pos = 0; pos < text.size();) {
    common::next_code_point(text, pos);
    ends.push_back(pos);
  }
  // The longest prefix that fits, found by halving: widths grow with the prefix.
  std::size_t low = 0, high = ends.size();
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    std::string candidate(text.substr(0, ends[mid - 1]));
    candidate += kEllipsis;
    if (painter.text_size(candidate, size).x <= max_width) low = mid;
    else high = mid - 1;
  }
  std::string out(text.substr(0, low == 0 ? 0 : ends[low - 1]));
  out += kEllipsis;
  return out;
}

}  // namespace tirna::gui

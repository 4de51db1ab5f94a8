/*
 * Splits the items into lines first, then draws each line as a horizontal row. No widths means no
 * lines, so nothing is drawn.
 */
#include "widgets/wrapped_row.hpp"

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float room, float spacing) {
  std::vector<std::size_t> starts;
  float used = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The first item always opens a line, however wide. Widths 30, 30, 30 with spacing 5 and room
    // 70 use 30, then 65; the third would reach 100, so the starts are 0 and 2.
    if (starts.empty() || used + spacing + widths[i] > room) {
      starts.push_back(i);
      used = widths[i];
    } else {
      used += spacing + widths[i];
    }
  }
  return starts;
}

void wrapped_row(const std::vector<float>& widths, float room, float spacing,
                 const std::function<void(std::size_t)>& item) {
  const std::vector<std::size_t> starts = wrap_lines(widths, room, spacing);
  for (std::size_t line = 0; line < starts.size(); ++line) {
    const std::size_t end = line + 1 < starts.size() ? starts[line + 1] : widths.size();
    ui::horizontal(
        [&] {
          for (std::size_t i = starts[line]; i < end; ++i) item(i);
        },
        spacing);
  }
}

}  // namespace tirna::gui

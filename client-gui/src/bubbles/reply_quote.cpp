/*
 * Draws the quoted message of a reply as a clickable frame holding the author's name, when there
 * is one, and an excerpt on one line. The accent bar is painted last, because the frame's
 * rectangle is known only from its response.
 */
#include "bubbles/reply_quote.hpp"

#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/one_line_label.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

std::string quote_excerpt(std::string_view text) {
  constexpr int kChars = 80;
  std::size_t pos = 0;
  // Counts code points and not bytes, so the cut does not split a character: 80 two-byte letters
  // give 160 bytes.
  for (int i = 0; i < kChars && pos < text.size(); ++i) common::next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

bool reply_quote(std::string_view id, std::string_view author, std::string_view quoted, bool mine,
                 const BubbleColours& colours) {
  const ui::Color fill = mine ? ui::Color{0x1A, 0x1A, 0x1A, 0x1A} : colours.dark_tint;
  const ui::Color accent = mine ? colours.light_text : colours.accent;
  ui::FrameLook look;
  look.fill = fill;
  look.radius = ui::Corners::all(5);
  look.margins = {9, 8, 3, 3};
  look.item_gap = 0;
  const ui::Response r = ui::frame(id, look, [&] {
    ui::TextLook line;
    line.style = ui::TextStyle::Small;
    if (!author.empty()) {
      ui::TextLook name = line;
      name.tone = ui::Tone::Strong;
      name.color = accent;
      one_line_label(author, name);
    }
    one_line_label(quote_excerpt(quoted), line);
  });
  // Covers the leftmost 3 points over the fill; the left radius of 5 matches the frame's corners.
  ui::Painter::window().rect_filled({r.rect.min, {r.rect.min.x + 3, r.rect.max.y}}, accent, ui::Corners::left(5));
  return r.clicked;
}

}  // namespace tirna::gui

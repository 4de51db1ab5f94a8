/*
 * Cuts the text to the available width before drawing it, then compares the two to decide whether
 * hover text is needed.
 */
#include "widgets/one_line_label.hpp"

#include <string>

#include "text/fit_width.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

ui::Response one_line_label(std::string_view text, ui::TextLook look) {
  look.wrap = false;
  // Measuring needs a real size, so 0 or less takes the style's.
  const float size = look.size > 0 ? look.size : ui::style().text_size(look.style);
  const std::string shown = fit_width(ui::Painter::window(), text, size, ui::available_size().x);
  const ui::Response response = ui::label(shown, look);
  if (shown != text) ui::hover_text(response, text);
  return response;
}

}  // namespace tirna::gui

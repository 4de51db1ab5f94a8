/*
 * Draws the icon as a selectable; the accessible label is set just before it, for the next widget,
 * the hover text after, on its response.
 */
#include "widgets/icon_button.hpp"

#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

ui::Response icon_button(std::string_view icon, std::string_view hover, bool selected) {
  ui::ButtonLook look;
  look.min_size = {32, 30};
  look.text.size = 16;
  ui::set_next_accessible_label(hover);
  const ui::Response r = ui::selectable(icon, selected, look);
  ui::hover_text(r, hover);
  return r;
}

}  // namespace tirna::gui

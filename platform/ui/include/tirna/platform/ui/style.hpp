#pragma once
// Style records: the spacing, text sizes, corner radii and colours the widgets are drawn with.
// There are two, one for the dark look and one for the light look; `set_style` changes them and
// the kit applies the one in force to every widget.

#include <array>
#include <cstddef>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
inline constexpr std::size_t text_style_count = 5;

// The look of widgets in one state.
struct WidgetVisuals {
  Color bg_fill;       // the fill of widgets with a frame (check boxes, sliders, handles)
  Color weak_bg_fill;  // the fill of buttons
  Color bg_stroke;     // the outline
  Color fg;            // text and marks drawn on the widget
  float rounding = 2;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct StyleRecord {
  bool dark = true;
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  float window_margin = 6;
  // Sizes of the text styles in points; Monospace is the monospace family, the others proportional.
  std::array<float, text_style_count> text_sizes{9, 12.5f, 12.5f, 18, 12};

  WidgetVisuals noninteractive;  // labels, separators, frames
  WidgetVisuals inactive;        // widgets at rest
  WidgetVisuals hovered;
  WidgetVisuals active;          // pressed or dragged
  WidgetVisuals open;            // an open combo box or menu

  Color strong_text;
  Color weak_text;
  Color hyperlink;
  Color faint_bg;    // stripes and quiet areas
  Color extreme_bg;  // behind text fields
  Color code_bg;
  Color panel_fill;
  Color window_fill;
  Color window_stroke;
  Color selection_bg;
  Color selection_stroke;  // text on a selection
  Color error;
  Color warning;
  float window_rounding = 6;
  float menu_rounding = 6;

  float text_size(TextStyle s) const { return text_sizes[static_cast<std::size_t>(s)]; }
  Color text() const { return inactive.fg; }
  friend bool operator==(const StyleRecord&, const StyleRecord&) = default;
};

// The kit's own defaults of the two looks, before any palette is applied.
StyleRecord default_dark_style();
StyleRecord default_light_style();

// The records of the current window and the one in force. Changing them takes effect from the
// next widget drawn; the window starts with the defaults and the dark look.
const StyleRecord& style();
StyleRecord& dark_style_record();
StyleRecord& light_style_record();
void set_dark_mode(bool dark);
bool dark_mode();

}  // namespace tirna::platform::ui

#pragma once
// The shield mark of calls: with a check mark when they are encrypted, struck through when not.

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/painter.hpp"

namespace tirna::gui {

// Paints the mark into `square`, drawn on a grid of 24 units scaled to its width.
void paint_voice_mark_icon(const platform::ui::Painter& painter, platform::ui::Rect square,
                           platform::ui::Color color, bool encrypted);

// The colour of calls without encryption in the current look.
platform::ui::Color calls_open_color();

// A square of `side` with the struck-through shield and its hover text "Calls without encryption".
void voice_open_mark(float side);

}  // namespace tirna::gui

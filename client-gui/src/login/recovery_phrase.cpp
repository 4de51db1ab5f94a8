/*
 * Shows the recovery phrase and holds the user there until the tick says it was saved. The page
 * function centres the column and passes the column's result through. The tick lives with the
 * caller, since nothing is kept here between frames.
 */
#include "login/recovery_phrase.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "app/looks.hpp"
#include "tirna/platform/ui/selectable_text.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {
// Rounds to the nearest 1/32 point.
float phrase_page_spacing(float points) { return std::round(points * 32) / 32; }
}  // namespace

bool render_recovery_phrase(float width, std::string_view phrase, bool& saved) {
  bool continue_requested = false;
  ui::vertical(width, [&] {
    ui::heading(i18n::tr("gui-app-render-recovery-phrase-1"));
    ui::space(8);
    ui::label(i18n::tr("gui-app-render-recovery-phrase-2"));
    ui::space(16);
    const float room = width;
    ui::frame("recovery-phrase", looks::box(ui::style().extreme_bg, 14, 8, room), [&] {
      ui::TextLook mono;
      mono.face = ui::Face::Mono;
      mono.size = 16;
      // The 28 is twice the 14 given to the box as padding, so the text stays inside it.
      ui::selectable_text("recovery-phrase-text", phrase, mono, room - 28);
    });
    ui::space(6);
    ui::label(i18n::tr("gui-app-render-recovery-phrase-3"), looks::small());
    ui::space(16);
    // Must come before the button: the tick is written here and read for `enabled` below, so the
    // button follows it in the same frame.
    ui::checkbox(i18n::tr("gui-app-render-recovery-phrase-4"), saved);
    ui::space(10);
    ui::ButtonLook look;
    look.min_size = {room, 34};
    look.enabled = saved;
    continue_requested = ui::button(i18n::tr("gui-app-render-recovery-phrase-5"), look).clicked;
  });
  return continue_requested;
}

bool render_recovery_phrase_page(std::string_view phrase, bool& saved) {
  bool continue_requested = false;
  ui::central_panel([&] {
    const ui::Vec2 room = ui::available_size();
    ui::space(phrase_page_spacing(room.y * 0.08f));
    const float w = std::clamp(room.x, 280.0f, 560.0f);
    ui::horizontal([&] {
      // A room of 800 gives a column of 560 and a margin of 120; in a room under 280 the margin
      // stays at 0.
      ui::space(phrase_page_spacing(std::max(room.x - w, 0.0f) * 0.5f));
      continue_requested = render_recovery_phrase(w, phrase, saved);
    }, 0);
  });
  return continue_requested;
}

}  // namespace tirna::gui

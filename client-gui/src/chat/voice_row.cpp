/*
 * Draws a voice note as a button, a progress bar and a label side by side. The optional progress
 * drives it all: its presence selects the pause icon and its value fills the bar. A click changes
 * nothing here but is returned as a BubbleAction for the caller to carry out.
 */
#include "chat/voice_row.hpp"

#include <algorithm>
#include <array>

#include "chat/voice_note.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

void paint_button(const ui::Rect& rect, bool playing, ui::Color fill, ui::Color icon) {
  const ui::Painter painter = ui::Painter::window();
  if (!painter.visible(rect)) return;
  const ui::Vec2 c = rect.center();
  painter.circle_filled(c, 20, fill);
  if (playing) {
    // Two bars, each 4 wide and 14 high, with a gap of 5 between them.
    for (const float x : {c.x - 4.5f, c.x + 4.5f})
      painter.rect_filled({{x - 2, c.y - 7}, {x + 2, c.y + 7}}, icon, ui::Corners::all(1));
    return;
  }
  // The tip reaches further right than the base does left, which puts the triangle's centre of
  // mass almost on the circle's centre: (-4.5 - 4.5 + 8.5) / 3 is about -0.17.
  const std::array<ui::Vec2, 3> triangle{ui::Vec2{c.x - 4.5f, c.y - 8}, ui::Vec2{c.x - 4.5f, c.y + 8},
                                         ui::Vec2{c.x + 8.5f, c.y}};
  painter.convex_filled(triangle, icon);
}

}  // namespace

float voice_bar_played_width(std::optional<float> progress) {
  // A progress of 0.25 gives 42.5 of 170, and 1.1, reached while the note's tail runs out, gives
  // the full 170.
  return std::clamp(progress.value_or(0.0f), 0.0f, 1.0f) * kVoiceBarWidth;
}

std::optional<BubbleAction> render_voice_row(const Palette& palette, const VoiceRowInput& input) {
  const bool playing = input.progress.has_value();
  const ui::Color fill = input.own ? palette.colors[3] : palette.colors[11];
  const ui::Color icon = input.own ? palette.colors[2] : ui::text_on_fill(fill);
  std::optional<BubbleAction> action;
  ui::horizontal([&] {
    ui::set_next_accessible_label(i18n::tr(playing ? "gui-app-render-voice-row-1" : "gui-app-render-voice-row-2"));
    const ui::Response button = ui::hit_area(std::string(input.id) + "-voice", {40, 40});
    paint_button(button.rect, playing, fill, icon);
    if (button.hovered) ui::set_cursor(ui::Cursor::Hand);
    if (button.clicked) action = BubbleAction{BubbleAction::ToggleVoicePlayback{}};
    ui::space(8);
    // The bar and the length sit at the button's middle.
    ui::vertical(kVoiceBarWidth, [&] {
      // 18 plus half the bar's height of 4 is 20, the middle of the 40 high button.
      ui::space(18);
      const ui::Response bar = ui::hit_area(std::string(input.id) + "-voice-bar", {kVoiceBarWidth, 4});
      const ui::Painter painter = ui::Painter::window();
      painter.rect_filled(bar.rect, ui::scaled(input.text_colour, 0.3f), ui::Corners::all(2));
      const float played = voice_bar_played_width(input.progress);
      // Skipped at zero width, so a note that is not playing shows just the faint track.
      if (played > 0)
        painter.rect_filled({bar.rect.min, {bar.rect.min.x + played, bar.rect.max.y}}, fill, ui::Corners::all(2));
    });
    // The label takes the width that is left, held at 0 when the bar has used it up.
    ui::vertical(std::max(0.0f, ui::available_size().x), [&] {
      ui::space(10);
      ui::TextLook look;
      look.color = ui::scaled(input.text_colour, 0.8f);
      look.wrap = false;
      ui::label(voice_row_label(input.file_name), look);
    });
  });
  return action;
}

}  // namespace tirna::gui

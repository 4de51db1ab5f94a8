/*
 * Draws one channel row from the values in its ChannelRow and handles its input. A click writes
 * the selection straight into UiState, while a slow-mode choice only goes out as a command, so the
 * row shows the new value once the state it is built from changes.
 */
#include "channels/channel_row.hpp"

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

void render_slow_mode_menu(const ChannelRow& row, const CommandSender& send) {
  ui::label(i18n::tr("gui-app-render-server-sidebar-11"));
  // The entry equal to the row's present value is shown as chosen; zero stands for no slow mode.
  for (const auto& [seconds, text] : slow_mode_choices())
    if (ui::menu_item(text, row.slow_mode == seconds)) send(BackendCommand::SetSlowMode{row.server, row.channel, seconds});
}

}  // namespace

void render_channel_row(UiState& state, const ChannelRow& row, const CommandSender& send) {
  ui::ButtonLook look;
  look.min_size = {row.width - 8, 0};
  if (row.label.strong) look.text.tone = ui::Tone::Strong;
  // Must come before the selectable, because the label applies to the next widget; it puts into
  // words what the painted mark shows.
  if (row.calls_unencrypted)
    ui::set_next_accessible_label(row.label.text, std::nullopt, i18n::tr("gui-voice-open-mark"));
  const ui::Response r = ui::selectable(row.label.text, state.selected_conversation == row.channel, look);
  if (row.slow_mode > 0)
    ui::hover_text(r, i18n::format_message(i18n::current_language(), "gui-app-render-server-sidebar-10",
                                           {{"slow_mode_label", slow_mode_label(row.slow_mode)}}));
  if (row.calls_unencrypted) {
    // A square of 14 centred 12 points from the right edge: in a row ending at 200 it spans 181 to
    // 195.
    const ui::Vec2 center{r.rect.max.x - 12, r.rect.center().y};
    paint_voice_mark_icon(ui::Painter::window(), {center - ui::Vec2{7, 7}, center + ui::Vec2{7, 7}},
                          ui::dark_mode() ? ui::rgb(0xE0A83C) : ui::rgb(0x9C6C14), false);
  }
  if (r.clicked) state.selected_conversation = row.channel;
  if (row.may_manage)
    ui::context_menu(r, "slow-mode-" + row.channel.to_string(), [&] { render_slow_mode_menu(row, send); });
}

}  // namespace tirna::gui

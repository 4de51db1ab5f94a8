/*
 * Draws the notification switches and the do-not-disturb row of the settings window. Switches
 * write to `UiState` and are saved per profile, while do-not-disturb changes the state and is sent
 * to the backend as a UTC time. Whether it is in force is worked out from `dnd_until` and the
 * clock on each draw, so no timer is needed to end it.
 */
#include "app/looks.hpp"
#include "profiles/settings_files.hpp"
#include "settings/do_not_disturb.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/bounded_scroll.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

ZoneOffset window_zone() {
  // The offset is looked up for the moment asked about, so a clock change before that moment is
  // taken into account.
  return [](WallTime t) { return ui::clock().utc_offset(t); };
}

// A check box bound to `value`, saved under `key` when a click changes it.
void saved_switch(const UiState& state, std::string_view text, std::string_view key, bool& value, bool enabled = true) {
  ui::disabled_if(!enabled, [&] {
    if (ui::checkbox(text, value).changed) save_appearance(state.profile_name, key, value);
  });
}

}  // namespace

void render_dnd_row(UiState& state, const CommandSender& send) {
  const WallTime now = ui::clock().wall_now();
  // Read before the buttons are handled: after a choice, the button that ends the period appears
  // from the next frame.
  const bool in_force = dnd_in_force(state.dnd_until, now).has_value();
  ui::horizontal([&] {
    ui::label(i18n::tr("gui-app-render-settings-window-16"), looks::unwrapped());
    // The end times are computed anew in each frame, so they count from the click. At 22:30 the
    // first two give 23:30 and 06:30.
    const std::pair<std::string_view, WallTime> choices[] = {
        {i18n::tr("gui-app-render-settings-window-17"), now + std::chrono::hours(1)},
        {i18n::tr("gui-app-render-settings-window-18"), now + std::chrono::hours(8)},
        {i18n::tr("gui-app-render-settings-window-19"), until_eight_am(now, window_zone())},
    };
    for (const auto& [text, until] : choices) {
      if (!ui::button(text).clicked) continue;
      // The state is set without waiting for the backend, so the window shows the new end time
      // right away.
      state.dnd_until = until;
      send(BackendCommand::SetDoNotDisturb{utc_text(until)});
    }
    if (in_force && ui::button(i18n::tr("gui-app-render-settings-window-20")).clicked) {
      state.dnd_until.reset();
      send(BackendCommand::SetDoNotDisturb{std::nullopt});
    }
  });
}

void render_notifications_group(UiState& state, const CommandSender& send) {
  ui::label(i18n::tr("gui-app-render-chat-21"), looks::text(ui::Tone::Strong));
  saved_switch(state, i18n::tr("gui-app-render-settings-window-10"), "notify", state.notify);
  // Disabled while notifications are off, but its value is kept for when they are turned on again.
  saved_switch(state, i18n::tr("gui-app-render-settings-window-11"), "notify_text", state.notify_text, state.notify);
  ui::label(i18n::tr("gui-app-render-settings-window-12"), looks::small());
  ui::space(6);
  // Taken before the row is drawn, so the line below shows the state from before a click in this
  // frame.
  const auto in_force = dnd_in_force(state.dnd_until, ui::clock().wall_now());
  render_dnd_row(state, send);
  if (in_force) {
    const std::string local = short_local_time(utc_text(*in_force), ui::clock());
    ui::label(i18n::format_message(i18n::current_language(), "gui-app-render-settings-window-21",
                                   {{"with_timezone", local}}),
              looks::small());
  }
}

}  // namespace tirna::gui

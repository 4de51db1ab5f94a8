/*
 * Draws the home menu popup and the body of the help window anew on each call. Clicks become
 * backend commands through `send`, or change the shared `UiState` directly. The profile row and
 * the name editor come first, then the account and maintenance entries, then settings and help.
 * Avatars arrive in `user_avatars` some time after they are asked for, so the drawing code copes
 * with their absence.
 */
#include "settings/home_menu.hpp"

#include "app/looks.hpp"
#include "settings/settings_window.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/popup_menu.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

constexpr float kAvatarSize = 32;
// 0.8 of the 32-unit avatar, which leaves the glyph a margin inside its frame.
constexpr float kPlaceholderSize = 25.6f;
constexpr float kNameFieldWidth = 150;

// The result is true just for the frame in which the click happens, so callers act on it at once
// and keep no state for it.
bool menu_button(std::string_view text, std::string_view hover = {}, bool enabled = true) {
  ui::ButtonLook look;
  look.enabled = enabled;
  const ui::Response r = ui::button(text, look);
  if (!hover.empty()) ui::hover_text(r, hover);
  return r.clicked;
}

void render_avatar(const UiState& state) {
  // Until a picture for the own user id is in the map, the glyph below takes its place at the same
  // size.
  if (const auto found = state.user_avatars.find(state.user_id); found != state.user_avatars.end()) {
    ui::image(found->second.id(), {kAvatarSize, kAvatarSize});
    return;
  }
  ui::frame("own-avatar", looks::box(std::nullopt, 0, 0, kAvatarSize), [] {
    ui::label("👤", looks::sized(kPlaceholderSize, ui::Tone::Normal));
  });
}

}  // namespace

void render_home_menu_profile_row(UiState& state, const CommandSender& send) {
  // `insert(...).second` is true the first time this id is added, so drawing on every frame sends
  // one request. The conversation rows mark their requests in the same set.
  if (state.avatars_requested.insert(state.user_id).second) send(BackendCommand::FetchUserAvatar{state.user_id});
  ui::horizontal([&] {
    render_avatar(state);
    ui::frame("own-name", looks::box(std::nullopt, 0, 0), [&] {
      ui::TextLook name = looks::text(ui::Tone::Strong);
      name.wrap = false;
      // Without a display name the login stands in for it, so the upper line is filled from the
      // login rather than left out.
      ui::label(state.my_display_name.value_or(state.username), name);
      ui::TextLook login = looks::text(ui::Tone::Weak);
      login.wrap = false;
      ui::label("@" + state.username, login);
    });
  });
}

bool display_name_changed(const UiState& state) {
  const std::string_view typed = common::trim_white_space(state.display_name_input);
  // With no name reported yet, text of blanks alone counts as unchanged.
  if (!state.my_display_name) return !typed.empty();
  // With the name "Ann", typing " Ann " is no change, while an emptied field is one and enables
  // the button.
  return typed != *state.my_display_name;
}

void render_home_menu_name_editor(UiState& state, const CommandSender& send) {
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.hint = i18n::tr("gui-app-render-home-menu-1");
    field.width = kNameFieldWidth;
    ui::set_next_accessible_label(i18n::tr("gui-app-render-home-menu-2"));
    ui::text_field("display-name", state.display_name_input, field);
    // The field above has already taken this frame's typing, so the button's enabled state follows
    // the text without a frame's delay.
    if (menu_button(i18n::tr("gui-app-render-home-menu-3"), i18n::tr("gui-app-render-home-menu-4"),
                    display_name_changed(state)))
      send(BackendCommand::SetDisplayName{state.display_name_input});
  });
}

void render_home_menu(UiState& state, const CommandSender& send) {
  render_home_menu_profile_row(state, send);
  render_home_menu_name_editor(state, send);
  if (menu_button(i18n::tr("gui-app-render-home-menu-5"), i18n::tr("gui-app-render-home-menu-6")))
    ui::set_clipboard_text(state.username);
  // The button stands first in the condition so that it is drawn even when no picture chooser is
  // set; a click then does nothing.
  if (menu_button(i18n::tr("gui-app-render-home-menu-7")) && state.choose_picture) {
    // An empty result from the chooser sends nothing and leaves the avatar as it is.
    if (auto path = state.choose_picture()) send(BackendCommand::SetAvatar{std::move(*path)});
  }
  // Here the order is the other way round: without a loaded avatar the button is not drawn at all.
  if (state.user_avatars.contains(state.user_id) && menu_button(i18n::tr("gui-app-render-home-menu-8")))
    send(BackendCommand::RemoveAvatar{});
  ui::separator();
  // Clears the counts of all conversations in the local state; no command goes to the backend.
  // With nothing unread the entry is disabled.
  if (menu_button(i18n::tr("gui-app-render-home-menu-9"), {}, !state.unread_counts.empty()))
    state.unread_counts.clear();
  if (menu_button(i18n::tr("gui-app-render-home-menu-10"), i18n::tr("gui-app-render-home-menu-11")))
    send(BackendCommand::RefreshKeyPackages{});
  if (menu_button(i18n::tr("gui-app-render-home-menu-12"), i18n::tr("gui-app-render-home-menu-13")))
    send(BackendCommand::CheckInvites{});
  ui::separator();
  if (menu_button(i18n::tr("gui-app-render-home-menu-14"))) {
    // The popup is closed after this entry and the help entry, since both bring up or hide a
    // window of their own.
    show_settings(state, send);
    ui::close_popup();
  }
  if (menu_button(i18n::tr("gui-app-render-home-menu-15"))) {
    state.help_open = !state.help_open;
    ui::close_popup();
  }
}

void render_help_window() {
  const ui::TextLook strong = looks::text(ui::Tone::Strong);
  ui::label(i18n::tr("gui-app-render-help-window-2"));
  ui::space(10);
  // Each pair holds the catalogue keys of a step's heading and its explanation, drawn in array
  // order.
  const std::pair<const char*, const char*> steps[] = {
      {"gui-app-render-help-window-3", "gui-app-render-help-window-4"},
      {"gui-app-render-help-window-5", "gui-app-render-help-window-6"},
      {"gui-app-render-help-window-7", "gui-app-render-help-window-8"},
      {"gui-app-render-help-window-9", "gui-app-render-help-window-10"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ui::label(i18n::tr(steps[i].first), strong);
    ui::label(i18n::tr(steps[i].second));
    // Steps are 8 apart and the last is followed by 12, which sets the closing note off: with four
    // steps the gaps are 8, 8, 8, 12.
    ui::space(i + 1 < std::size(steps) ? 8 : 12);
  }
  ui::label(i18n::tr("gui-app-render-help-window-11"), looks::small());
}

}  // namespace tirna::gui

/*
 * Runs one frame of the signed-in window. Upkeep of the state comes first, so that what is drawn
 * afterwards sees the current style, language and draft; then come the dialogs and windows, then
 * the panels and the chat. Requests that drawing may have left in the state, an export or a file
 * to save, are taken out and carried out near the end. The parts share `UiState` and reach the
 * backend through `app.send`, directly or wrapped as a `CommandSender`.
 */
#include "frame/main_frame.hpp"

#include <utility>

#include "chat/chat_view.hpp"
#include "chat/recording_row.hpp"
#include "chat/voice_note.hpp"
#include "export/export_chat.hpp"
#include "frame/dialogs.hpp"
#include "frame/key_verification.hpp"
#include "frame/new_device_banner.hpp"
#include "frame/drops.hpp"
#include "frame/file_save.hpp"
#include "frame/link_confirm.hpp"
#include "frame/update_banner.hpp"
#include "people/history_banners.hpp"
#include "people/security_forms.hpp"
#include "rail/rail.hpp"
#include "server_settings/server_settings_window.hpp"
#include "settings/home_menu.hpp"
#include "settings/settings_window.hpp"
#include "settings/palette_style.hpp"
#include "sidebar/server_add_window.hpp"
#include "sidebar/sidebar_panel.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// Called on every frame while the same status may stand for many, so a text equal to the newest
// entry is skipped. Only the newest is compared: errors A, B, A make three entries, while A shown
// for a hundred frames makes one.
void log_status_error(UiState& state, std::chrono::system_clock::time_point now) {
  if (!state.status_is_error || state.status.empty()) return;
  if (!state.error_log.empty() && state.error_log.back().text == state.status) return;
  // Drops the oldest entry before adding, which keeps the log at no more than kErrorLogLength
  // entries.
  if (state.error_log.size() >= kErrorLogLength) state.error_log.pop_front();
  state.error_log.push_back({now, state.status});
}

// On the first frame `applied_palette` is empty, so the style is applied then as well; afterwards
// only a changed palette costs the work.
void apply_theme_when_changed(UiState& state) {
  if (state.applied_palette && *state.applied_palette == state.palette) return;
  apply_style(state.palette);
  state.applied_palette = state.palette;
}

// Without the focus the count stays, so messages that arrive while the user is in another window
// remain marked as unread.
void clear_open_unread(UiState& state, bool focused) {
  if (state.selected_conversation && focused) state.unread_counts.erase(*state.selected_conversation);
}

// `draft_conversation` names the owner of the composer's text. When the selection moves from A to
// B, the text is stored under A and B's draft is loaded; while both are equal nothing is touched,
// and typing goes on undisturbed.
void swap_drafts(UiState& state) {
  if (state.draft_conversation == state.selected_conversation) return;
  if (state.draft_conversation) {
    std::string text = std::move(state.composer_text);
    state.composer_text.clear();
    // Trimming only decides whether there is a draft: "  hi " is stored with its spaces, while
    // blank text removes the entry.
    if (!common::trim_white_space(text).empty())
      state.drafts[*state.draft_conversation] = std::move(text);
    else
      state.drafts.erase(*state.draft_conversation);
  }
  // Also reached when the text had no conversation; such text is dropped rather than carried into
  // the one just opened.
  state.composer_text.clear();
  if (state.selected_conversation) {
    if (auto it = state.drafts.find(*state.selected_conversation); it != state.drafts.end()) {
      // Moved, not copied, and the entry erased, so that a draft lives either in the composer or
      // in the map and no stale copy stays behind.
      state.composer_text = std::move(it->second);
      state.drafts.erase(it);
    }
  }
  state.draft_conversation = state.selected_conversation;
}

namespace {

constexpr ui::Vec2 kHelpSize{420, 480};

void render_status_line(App& app, UiState& state) {
  ui::TextLook look;
  look.wrap = false;
  if (state.status_is_error) look.color = ui::rgb(0xFF7878);
  ui::horizontal([&] {
    ui::label(state.status, look);
    render_update_banner(app, state);
  });
}

void render_help(UiState& state) {
  if (!state.help_open) return;
  ui::FloatingWindowOptions options;
  options.default_size = kHelpSize;
  options.resizable = false;
  ui::floating_window("help", i18n::tr("gui-app-render-help-window-1"), state.help_open, options, render_help_window);
}

// The recording takes in what was captured and moves its clock; a playing note moves its bar.
void keep_voice_notes(UiState& state, const CommandSender& send) {
  const MonoTime now = ui::clock().now();
  keep_recording(state, now, send);
  // Asked for again on each frame while a recording exists, so its clock moves without any input,
  // about ten times a second.
  if (state.recording) ui::request_redraw_after(std::chrono::milliseconds(100));
  keep_voice_playback(state, now);
  if (state.voice_playback) ui::request_redraw_after(std::chrono::milliseconds(50));
}

}  // namespace

void render_main(App& app, UiState& state) {
  // Runs before this frame can replace the status, so it sees the text the previous frame ended
  // with.
  log_status_error(state, ui::clock().wall_now());
  apply_theme_when_changed(state);
  follow_language(state);
  clear_open_unread(state, ui::window_focused());
  swap_drafts(state);
  // Runs on each frame with the settings closed, so the forms go away whichever way the settings
  // were closed.
  if (!state.settings_open) close_security_forms(state);
  handle_dropped_files(app, state);
  handle_paste_shortcut(state);
  poll_chat_export(state);

  // Holds `app` by reference, so it must not be kept beyond the life of `app`.
  const CommandSender send = [&app](backend::BackendCommand command) { app.send(std::move(command)); };
  keep_voice_notes(state, send);
  // The test belongs to the call, because the function reads the link without checking it.
  if (state.link_to_confirm) render_link_confirm(app, state);
  render_image_viewer(app, state);
  render_forward_dialog(app, state);
  render_report_dialog(app, state);
  render_paste_confirm(app, state);
  render_voice_mode_confirm(app, state);
  render_recording_replace_confirm(state);
  render_help(state);
  render_settings(state, send);
  render_server_settings(state, send, app.desktop.choose_picture);
  render_server_add_window(state, send);

  ui::PanelOptions rail;
  // Equal default, least and greatest sizes fix the rail at 72 points.
  rail.default_size = rail.min_size = rail.max_size = 72;
  rail.fill = state.palette.colors[0];
  rail.margins = ui::Margins{0, 0, 4, 4};
  ui::left_panel("rail", rail, [&] { render_rail(state, send); });
  ui::PanelOptions sidebar;
  sidebar.default_size = 280;
  sidebar.min_size = 220;
  sidebar.max_size = 460;
  sidebar.resizable = true;
  ui::left_panel("conversations", sidebar, [&] { render_sidebar_panel(state, send); });
  ui::PanelOptions status;
  status.default_size = 20;
  ui::bottom_panel("status", status, [&] { render_status_line(app, state); });
  render_history_banner_panels(state, send);
  render_new_device_banner(state, send);
  render_chat(state, app.desktop, send);
  // Here rather than in the chat view: the server settings' members ask for it too, with no
  // conversation open.
  render_key_verification_window(state);
  // The exchange clears the request as it is read, so one click exports once and not on every
  // frame.
  if (const auto conversation = std::exchange(state.export_requested, std::nullopt))
    export_chat_to_file(app, state, *conversation);
  save_chosen_file(app, state);
  render_drop_overlay(state);
}

}  // namespace tirna::gui

/*
 * Each frame chooses between the chosen server's view and home, then draws it from UiState. At
 * home the header's toggle decides whether the form appears, and the search text is turned into
 * the rows handed to the scroll view. In the server view, drawing also requests the members once
 * and keeps the new-channel option in step with the server's voice default. Clicks change UiState
 * directly or go out as backend commands.
 */
#include "sidebar/sidebar_panel.hpp"

#include <algorithm>

#include "app/looks.hpp"
#include "channels/channel_list.hpp"
#include "channels/new_channel_rows.hpp"
#include "server_settings/server_settings_loads.hpp"
#include "settings/home_menu.hpp"
#include "sidebar/conversation_rows.hpp"
#include "sidebar/new_conversation_form.hpp"
#include "sidebar/sidebar_list.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/popup_menu.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

constexpr float kHomeMenuWidth = 240;
// Used both to draw the toggle and to measure it in the header; with two different sizes the
// toggle would miss the right end.
constexpr float kToggleTextSize = 16;

void render_new_conversation_toggle(UiState& state) {
  ui::ButtonLook look;
  look.text.size = kToggleTextSize;
  look.frame = false;
  ui::set_next_accessible_label(i18n::tr("gui-app-render-home-sidebar-2"));
  const ui::Response toggle = ui::selectable("✏", state.new_conversation_open, look);
  ui::hover_text(toggle, i18n::tr("gui-app-render-home-sidebar-2"));
  if (toggle.clicked) state.new_conversation_open = !state.new_conversation_open;
}

// The ≡ square: three lines, in the strong text colour while hovered.
ui::Response render_home_menu_button() {
  // In a square whose top left is 0, 0 the lines run from x 6 to 22 at y 8, 14 and 20.
  constexpr float kSide = 28, kInset = 6, kGap = 6;
  ui::set_next_accessible_label(i18n::tr("gui-app-render-home-sidebar-1"));
  const ui::Response r = ui::hit_area("home-menu-button", {kSide, kSide});
  const ui::Color color = r.hovered ? ui::style().strong_text : ui::style().text();
  const float middle = (r.rect.min.y + r.rect.max.y) / 2;
  for (const float y : {middle - kGap, middle, middle + kGap})
    ui::Painter::window().line({r.rect.min.x + kInset, y}, {r.rect.max.x - kInset, y}, color, 2);
  ui::hover_text(r, i18n::tr("gui-app-render-home-sidebar-1"));
  return r;
}

void render_home_header(UiState& state, const CommandSender& send) {
  ui::horizontal([&] {
    const float start = ui::available_size().x;
    const ui::Response menu = render_home_menu_button();
    ui::popup_below(menu, "home-menu", kHomeMenuWidth, [&] { render_home_menu(state, send); });
    const ui::Response title = ui::heading("Tirna");
    // The toggle keeps to the row's right end.
    const float toggle_width =
        ui::Painter::window().text_size("✏", kToggleTextSize).x + 2 * ui::style().button_padding.x;
    // Menu, title, this space and the toggle are four items with three gaps between them. With 300
    // available, widths of 28, 50 and 30 and gaps of 8, the space is 168. A narrow panel gives 0
    // instead of a negative space.
    ui::space(std::max(0.0f, start - menu.rect.width() - title.rect.width() - toggle_width -
                                 3 * ui::style().item_spacing.x));
    render_new_conversation_toggle(state);
  });
}

void render_home(UiState& state, const CommandSender& send) {
  ui::space(4);
  render_home_header(state, send);
  // Checked after the header is drawn, so a click on the toggle shows or hides the form in the
  // same frame.
  if (state.new_conversation_open)
    ui::frame("new-conversation", looks::box(ui::style().extreme_bg, 8, 8), [&] { render_new_conversation_form(state, send); });
  ui::space(2);
  ui::TextFieldOptions search;
  search.hint = i18n::tr("gui-app-render-home-sidebar-3");
  ui::text_field("sidebar-search", state.sidebar_search, search);
  ui::space(4);
  // Taken after the search field has handled its input, so the list already follows the latest
  // keystroke.
  const std::string query = lowered_query(state.sidebar_search);
  const std::vector<SidebarRow> rows = sidebar_rows(state, query);
  ui::scroll_view("conversations_list", {}, [&](const ui::ScrollView& view) {
    // An empty query here means there is nothing to list at all, otherwise the search found no
    // match, and each case has its own text. The return leaves only this lambda.
    if (rows.empty()) {
      ui::space(8);
      ui::label(i18n::tr(query.empty() ? "gui-app-render-home-sidebar-4" : "gui-app-render-home-sidebar-5"),
                looks::text(ui::Tone::Weak));
      return;
    }
    render_conversation_rows(state, rows, view.visible, send);
  });
}

void render_server_voice_default(const core::ServerSummary& server, const CommandSender& send) {
  // The checkbox writes to this local copy, as the summary is read-only here.
  bool encrypted = server.voice_encrypted_default;
  const ui::Response box = ui::checkbox(i18n::tr("gui-server-voice-default"), encrypted);
  ui::hover_text(box, i18n::tr("gui-server-voice-default-hint"));
  // The box shows the summary's value until the server list carries the new one.
  if (box.changed) send(BackendCommand::SetServerVoiceDefault{encrypted, server.id});
}

void render_server(UiState& state, const core::ServerSummary& server, const CommandSender& send) {
  ui::space(4);
  ui::heading(server.name);
  ui::label(server.is_owner ? std::string(i18n::tr("gui-app-role-label-1")) : server.role_name,
            looks::text(ui::Tone::Weak));
  // insert reports true only when the id was not yet in the set, so redrawing does not repeat the
  // request.
  if (state.server_members_requested.insert(server.id).second) send(BackendCommand::LoadServerMembers{server.id});
  const float width = ui::available_size().x;
  ui::ButtonLook settings;
  settings.min_size = {width, 26};
  if (ui::button(i18n::tr("gui-app-render-server-sidebar-1"), settings).clicked) {
    open_server_settings(state, server.id, send);
  }
  const auto manage = state.can_manage_channels.find(server.id);
  // A server with no entry in the map counts as not manageable, and its channel controls stay
  // hidden.
  if (manage != state.can_manage_channels.end() && manage->second) {
    ui::space(4);
    render_create_channel_row(state, width, server, send);
    render_new_channel_options(state);
    render_server_voice_default(server, send);
  }
  // The option is reset only when the server or its default differs from the pair last seen.
  // Resetting it each frame would undo the user's own tick; switching from a server with an
  // encrypted default to one without sets it to true.
  const std::pair<Uuid, bool> seen{server.id, server.voice_encrypted_default};
  if (state.voice_default_seen != seen) {
    state.voice_default_seen = seen;
    state.new_channel_unencrypted = !server.voice_encrypted_default;
  }
  ui::scroll_area("server_channels", {width, 0}, [&] { render_channel_list(state, server.id, width, send); });
}

}  // namespace

void render_sidebar_panel(UiState& state, const CommandSender& send) {
  if (state.selected_server) {
    const auto server = std::find_if(state.servers.begin(), state.servers.end(),
                                     [&](const core::ServerSummary& s) { return s.id == *state.selected_server; });
    if (server != state.servers.end()) {
      render_server(state, *server, send);
      return;
    }
    // The chosen server is no longer in the list, so the choice is dropped and home is drawn in
    // this same frame.
    state.selected_server.reset();
  }
  render_home(state, send);
}

}  // namespace tirna::gui

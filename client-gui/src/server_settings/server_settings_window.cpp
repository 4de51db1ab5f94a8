/*
 * Runs one frame of the settings window. It derives the viewer's rights from the loaded members,
 * sends the loads those rights call for, corrects the selected tab, and then draws the tab column
 * beside the selected tab. The rights exist for this frame only and are handed by reference to
 * whatever is drawn, so a change in the member list takes effect on the next frame.
 */
#include "server_settings/server_settings_window.hpp"

#include <algorithm>

#include "server_settings/server_settings_loads.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/catalogue_text.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using Tab = ServerSettingsTab;

// Gives an empty name when the server is not in the viewer's list, so the window can still be
// drawn.
std::string server_name(const UiState& state, const Uuid& server) {
  const auto found = std::ranges::find(state.servers, server, &core::ServerSummary::id);
  return found == state.servers.end() ? std::string() : found->name;
}

// A click changes w.tab at once. As the column is drawn before the tab's content, the new tab
// appears in the same frame.
void tab_entry(ServerSettingsState& w, Tab tab, const std::string& text) {
  ui::ButtonLook look;
  look.frame = false;
  look.min_size = {170, 0};
  look.text_left = true;
  if (ui::selectable(text, w.tab == tab, look).clicked) w.tab = tab;
}

void render_tab_column(ServerSettingsState& w, const OwnServerRights& rights) {
  ui::vertical(170, [&] {
    tab_entry(w, Tab::Members, message_text("gui-server-settings-tab-members", {{"count", w.members.size()}}));
    tab_entry(w, Tab::Roles, message_text("gui-server-settings-tab-roles"));
    if (rights.can_invite) {
      // The count appears only while requests are waiting; with none, the plain label is used
      // instead of one showing 0.
      tab_entry(w, Tab::Invites,
                w.join_requests.empty()
                    ? message_text("gui-server-settings-tab-invites")
                    : message_text("gui-server-settings-tab-invites-n", {{"count", w.join_requests.size()}}));
    }
    if (rights.can_moderate) {
      tab_entry(w, Tab::Moderation,
                w.reports.empty() ? message_text("gui-server-settings-tab-moderation")
                                  : message_text("gui-server-settings-tab-moderation-n", {{"count", w.reports.size()}}));
    }
    tab_entry(w, Tab::Overview, message_text("gui-server-settings-tab-overview"));
  });
}

void render_tab(const ServerSettingsTabContext& c) {
  switch (c.window.tab) {
    case Tab::Members: return render_members_tab(c);
    case Tab::Roles: return render_roles_tab(c);
    case Tab::Invites: return render_invites_tab(c);
    case Tab::Moderation: return render_moderation_tab(c);
    case Tab::Overview: return render_overview_tab(c);
  }
}

}  // namespace

void render_server_settings(UiState& state, const CommandSender& send, const PictureChooser& choose_picture) {
  ServerSettingsState& w = state.server_settings;
  if (!w.open || !w.server_id) return;
  const Uuid server = *w.server_id;
  const OwnServerRights rights = derive_own_server_rights(w.members, state.user_id);
  send_server_settings_loads(w, rights, send);
  // Must come before drawing, or a viewer who has just lost the invite right would see the Invites
  // tab once more with no entry for it in the column.
  correct_server_settings_tab(w, rights);

  // Starts as true on each frame and is handed to the window, which can clear it. The result is
  // stored in w.open after the content is drawn.
  bool open = true;
  ui::FloatingWindowOptions options;
  options.default_size = {720, 520};
  const std::string title = message_text("gui-server-settings-title", {{"name", server_name(state, server)}});
  // The server's id is part of the window's id, so windows of different servers count as different
  // ones whatever their titles.
  ui::floating_window("server-settings/" + server.to_string(), title, open, options, [&] {
    ui::horizontal([&] {
      render_tab_column(w, rights);
      ui::space(8);
      ui::scroll_area("server-settings-scroll/" + server.to_string(), {0, 0}, [&] {
        // The context holds references, among them one to the local rights, so no tab may keep it
        // beyond this call.
        render_tab(ServerSettingsTabContext{state, w, rights, send, choose_picture});
      });
    });
  });
  w.open = open;
}

}  // namespace tirna::gui

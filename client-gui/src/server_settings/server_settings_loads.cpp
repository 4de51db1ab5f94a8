/*
 * Decides when the settings window asks the backend for data. Opening replaces the whole record,
 * which also clears the "requested" flags, so the lists are asked for again. The loads can then be
 * called on every frame, as the flags hold back repeats.
 */
#include "server_settings/server_settings_loads.hpp"

namespace tirna::gui {

using backend::BackendCommand;

void open_server_settings(UiState& state, const common::Uuid& server, const CommandSender& send) {
  state.server_settings = ServerSettingsState{};
  state.server_settings.open = true;
  state.server_settings.server_id = server;
  send(BackendCommand::LoadServerMembers{server});
}

void send_server_settings_loads(ServerSettingsState& w, const OwnServerRights& rights, const CommandSender& send) {
  // The caller must have checked that server_id is set.
  const common::Uuid server = *w.server_id;
  if (rights.can_invite && !w.join_requests_requested) {
    w.join_requests_requested = true;
    send(BackendCommand::LoadServerJoinRequests{server});
  }
  if (!w.roles_requested) {
    w.roles_requested = true;
    send(BackendCommand::LoadServerRoles{server});
  }
  if (rights.can_handle_reports && !w.reports_requested) {
    w.reports_requested = true;
    send(BackendCommand::LoadReports{server});
  }
  // Either right is enough, and the command carries both flags: a viewer who can kick but not
  // invite sends true, false.
  if ((rights.can_kick || rights.can_invite) && !w.moderation_requested) {
    w.moderation_requested = true;
    send(BackendCommand::LoadServerModeration{rights.can_kick, rights.can_invite, server});
  }
}

void correct_server_settings_tab(ServerSettingsState& w, const OwnServerRights& rights) {
  if ((w.tab == ServerSettingsTab::Invites && !rights.can_invite) ||
      (w.tab == ServerSettingsTab::Moderation && !rights.can_moderate))
    w.tab = ServerSettingsTab::Members;
}

}  // namespace tirna::gui

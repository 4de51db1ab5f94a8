#include "app/looks.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "textures/invite_qr.hpp"
#include "widgets/catalogue_text.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

void render_invites_tab(const ServerSettingsTabContext& c) {
  ServerSettingsState& w = c.window;
  const Uuid server = *w.server_id;
  ui::heading(i18n::tr("gui-server-settings-tab-invites"));
  ui::space(4);
  if (ui::button(i18n::tr("gui-app-render-members-panel-8")).clicked) c.send(BackendCommand::CreateServerInvite{server});
  if (w.invite_link) {
    const std::string link = *w.invite_link;
    render_invite_link(link, w.invite_qr);
  }
  ui::space(8);
  ui::label(i18n::tr("gui-app-render-members-panel-9"), looks::text(ui::Tone::Strong));
  if (w.join_requests.empty()) ui::label(i18n::tr("gui-app-render-members-panel-10"), looks::small());
  for (const auto& request : w.join_requests) {
    ui::with_id(std::to_string(request.id), [&] {
      ui::horizontal([&] {
        ui::label(request.username);
        if (ui::button(i18n::tr("gui-app-render-members-panel-11")).clicked)
          c.send(BackendCommand::AddServerMember{request.username, server});
        if (ui::button(i18n::tr("gui-app-render-node-admin-26")).clicked)
          c.send(BackendCommand::DeclineServerJoinRequest{server, request.id});
      });
    });
  }
  ui::space(8);
  ui::label(i18n::tr("gui-app-render-server-members-panel-10"), looks::text(ui::Tone::Strong));
  if (w.invites.empty()) ui::label(i18n::tr("gui-app-render-server-members-panel-11"), looks::small());
  for (const auto& invite : w.invites) {
    ui::with_id(invite.invite_id.to_string(), [&] {
      ui::horizontal([&] {
        ui::hover_text(ui::label(invite_summary(invite)), invite_tooltip(invite));
        if (ui::button(i18n::tr("gui-app-render-server-members-panel-16")).clicked)
          c.send(BackendCommand::RevokeServerInvite{server, invite.invite_id});
      });
    });
  }
}

}  // namespace tirna::gui

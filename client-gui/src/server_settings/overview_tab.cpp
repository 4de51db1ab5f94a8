/*
 * Draws the page with the server's avatar and name on top and a danger zone below. The owner gets
 * transfer and deletion there, any other viewer gets leaving. The chosen successor and the
 * confirmation tick live in the window record, since the widgets are drawn anew each frame and
 * keep nothing here. Clicks end in backend commands through c.send; the server and member lists
 * are read but not changed, so a result shows once the state itself has changed.
 */
#include <algorithm>

#include "app/looks.hpp"
#include "server_settings/avatars.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "widgets/catalogue_text.hpp"
#include "widgets/choice_box.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

constexpr ui::Color kDanger = ui::rgb(0xE66E6E);

ui::ButtonLook danger_button(bool enabled) {
  ui::ButtonLook look;
  look.text_color = kDanger;
  look.enabled = enabled;
  return look;
}

void render_avatar_row(const ServerSettingsTabContext& c, const Uuid& server) {
  ui::horizontal([&] {
    server_avatar(c.state, server, 56, c.send);
    // The 70 taken off covers the avatar's 56 and leaves 14 to spare. An area 400 wide gives a
    // column of 330, while one of 150 would give 80 and is held at 120.
    ui::vertical(std::max(120.0f, ui::available_size().x - 70), [&] {
      const auto summary = std::ranges::find(c.state.servers, server, &core::ServerSummary::id);
      ui::label(summary == c.state.servers.end() ? std::string() : summary->name,
                looks::sized(16, ui::Tone::Strong));
      ui::label(i18n::tr("gui-app-render-server-members-panel-2"), looks::text(ui::Tone::Weak));
      // Leaves just this inner column; the avatar and the labels are already placed, and the
      // danger zone is still drawn.
      if (!c.rights.can_manage_channels) return;
      ui::horizontal([&] {
        ui::ButtonLook small;
        small.text = looks::small();
        // The chooser is a std::function that may be empty, and calling an empty one throws, so it
        // is tested first. A cancelled dialog yields no path and sends nothing.
        if (ui::button(i18n::tr("gui-app-render-server-members-panel-3"), small).clicked && c.choose_picture) {
          if (auto path = c.choose_picture()) c.send(BackendCommand::SetServerAvatar{server, std::move(*path)});
        }
        if (c.state.server_avatars.contains(server) && ui::button("🗑", small).clicked)
          c.send(BackendCommand::RemoveServerAvatar{server});
      });
    });
  });
}

void render_owner_zone(const ServerSettingsTabContext& c, const Uuid& server) {
  ServerSettingsState& w = c.window;
  // Points into w.members, so the pointers hold only while that vector is left alone; they are
  // dropped at the end of this call.
  std::vector<const core::ServerMember*> candidates;
  for (const auto& member : w.members)
    if (member.user_id != c.state.user_id) candidates.push_back(&member);
  ui::horizontal([&] {
    // This text stays when no one is chosen, or when the chosen id matches no candidate in the
    // current member list.
    std::string shown(i18n::tr("gui-app-render-server-members-panel-27"));
    for (const auto* member : candidates) {
      if (member->user_id == w.transfer_to) {
        shown = member->username;
        break;
      }
    }
    choice_combo(choice_id("transfer-owner", server), std::nullopt, shown, [&] {
      for (const auto* member : candidates)
        choice_option(w.transfer_to, std::optional(member->user_id), member->username);
    });
    ui::ButtonLook transfer;
    transfer.enabled = w.transfer_to.has_value();
    if (ui::button(i18n::tr("gui-app-render-server-members-panel-28"), transfer).clicked) {
      // Taking the value out while clearing it means one choice sends one command, and the button
      // is disabled again on the next frame.
      if (const auto to = std::exchange(w.transfer_to, std::nullopt))
        c.send(BackendCommand::TransferServerOwnership{server, *to});
    }
  });
  // The checkbox writes the tick before the button below reads it, so the button follows within
  // the same frame. The leave zone uses the same field.
  ui::checkbox(i18n::tr("gui-app-render-server-members-panel-29"), w.danger_confirmed);
  if (ui::button(i18n::tr("gui-app-render-server-members-panel-30"), danger_button(w.danger_confirmed)).clicked) {
    w.danger_confirmed = false;
    c.send(BackendCommand::DeleteServer{server});
  }
}

void render_leave_zone(const ServerSettingsTabContext& c, const Uuid& server) {
  ServerSettingsState& w = c.window;
  ui::checkbox(i18n::tr("gui-app-render-server-members-panel-31"), w.danger_confirmed);
  if (ui::button(i18n::tr("gui-app-render-server-members-panel-32"), danger_button(w.danger_confirmed)).clicked) {
    w.danger_confirmed = false;
    c.send(BackendCommand::LeaveServer{server});
  }
}

}  // namespace

void render_overview_tab(const ServerSettingsTabContext& c) {
  // Needs server_id to be set; render_server_settings returns before drawing any tab when it is
  // not.
  const Uuid server = *c.window.server_id;
  ui::heading(i18n::tr("gui-server-settings-tab-overview"));
  ui::space(4);
  render_avatar_row(c, server);
  ui::space(16);
  ui::TextLook danger = looks::colored(kDanger);
  danger.face = ui::Face::Bold;
  ui::label(i18n::tr("gui-server-settings-danger"), danger);
  if (c.rights.is_owner)
    render_owner_zone(c, server);
  else
    render_leave_zone(c, server);
}

}  // namespace tirna::gui

#include <algorithm>

#include "app/looks.hpp"
#include "server_settings/avatars.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "widgets/block_button.hpp"
#include "widgets/catalogue_text.hpp"
#include "widgets/choice_box.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

std::string role_box_text(const ServerSettingsState& w, const core::ServerMember& member) {
  const auto role = std::ranges::find(w.roles, member.role_id, &core::ServerRoleInfo::id);
  return role == w.roles.end() ? member.role_name : role->name;
}

void render_member_row(const ServerSettingsTabContext& c, const core::ServerMember& member) {
  UiState& state = c.state;
  ui::horizontal([&] {
    user_avatar(state, member.user_id, member.username, 22, c.send);
    ui::label(member.username, looks::text(ui::Tone::Strong));
    ui::label(member.is_owner ? std::string(i18n::tr("gui-app-role-label-1")) : member.role_name,
              looks::text(ui::Tone::Weak));
    if (member.user_id == state.user_id) return;
    const auto verify = ui::button("🔒");
    ui::hover_text(verify, message_text("gui-app-render-server-members-panel-4", {{"username", member.username}}));
    if (verify.clicked) {
      state.safety_number = SafetyNumberPopup{member.username, std::nullopt, true};
      c.send(BackendCommand::ComputeSafetyNumber{member.username});
    }
    block_button(c.send, state.blocked_users, state.blocked_requested, member.user_id, member.username);
  });
}

void render_member_actions(const ServerSettingsTabContext& c, const core::ServerMember& member) {
  ServerSettingsState& w = c.window;
  const Uuid server = *w.server_id;
  ui::horizontal([&] {
    ui::space(28);
    if (c.rights.can_manage_roles) {
      ui::label(i18n::tr("gui-app-render-server-members-panel-5"));
      choice_combo(choice_id("assign-role", member.user_id), std::nullopt, role_box_text(w, member), [&] {
        for (const auto& role : w.roles) {
          if (!may_assign_role(c.rights, role)) continue;
          // Choosing the role the member has sends it again: the node decides.
          if (ui::menu_item(role.name, role.id == member.role_id))
            c.send(BackendCommand::SetServerMemberRole{server, member.user_id, role.id});
        }
      });
    }
    if (c.rights.can_kick) {
      const auto kick = ui::button(i18n::tr("gui-app-render-server-members-panel-6"));
      ui::hover_text(kick, i18n::tr("gui-app-render-server-members-panel-7"));
      if (kick.clicked) c.send(BackendCommand::KickServerMember{server, member.user_id});
      choice_combo(choice_id("ban-duration", member.user_id), 90, ban_duration_text(w.ban_duration), [&] {
        for (const auto& [seconds, text] : ban_duration_choices()) choice_option(w.ban_duration, seconds, text);
      });
      const auto ban = ui::button(i18n::tr("gui-app-render-server-members-panel-8"));
      ui::hover_text(ban, i18n::tr("gui-app-render-server-members-panel-9"));
      if (ban.clicked) {
        const auto duration = w.ban_duration ? std::optional(static_cast<std::int64_t>(*w.ban_duration)) : std::nullopt;
        c.send(BackendCommand::BanServerMember{duration, server, member.user_id});
      }
    }
  });
}

void render_add_row(const ServerSettingsTabContext& c) {
  ServerSettingsState& w = c.window;
  ui::space(6);
  ui::label(i18n::tr("gui-app-render-members-panel-6"));
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.width = 200;
    ui::text_field("add-server-member", w.add_member_name, field);
    if (!ui::button(i18n::tr("gui-app-render-members-panel-7")).clicked) return;
    const std::string name(common::trim_white_space(w.add_member_name));
    if (name.empty()) return;
    c.send(BackendCommand::AddServerMember{name, *w.server_id});
    w.add_member_name.clear();
  });
}

}  // namespace

void render_members_tab(const ServerSettingsTabContext& c) {
  ServerSettingsState& w = c.window;
  ui::heading(message_text("gui-server-settings-tab-members", {{"count", w.members.size()}}));
  ui::space(4);
  for (const auto& member : w.members) {
    ui::with_id(member.user_id.to_string(), [&] {
      render_member_row(c, member);
      if (may_act_on(c.rights, member, c.state.user_id)) render_member_actions(c, member);
      ui::space(2);
      ui::separator();
    });
  }
  if (c.rights.can_invite) render_add_row(c);
}

}  // namespace tirna::gui

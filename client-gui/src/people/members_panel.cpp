/*
 * Draws a conversation's members window and sends what its buttons ask for. Opening the window
 * binds it to one conversation, empties the lists and requests the members; drawing then works out
 * the viewer's role from the list that arrives and, for a manager, requests the join requests. The
 * contents run from member rows with their permitted actions to the adding, invite and request
 * blocks, which only managers see.
 */
#include "people/members_panel.hpp"

#include <string>
#include <vector>

#include "app/looks.hpp"
#include "people/avatars.hpp"
#include "people/member_roles.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/block_button.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

constexpr float kAvatarSize = 22;
constexpr float kActionsIndent = 28;

std::string text_of(std::string_view id, std::string_view name, std::string_view value) {
  return i18n::format_message(i18n::current_language(), id, {{std::string(name), std::string(value)}});
}

// The avatar, name and role are drawn for everyone. The checks that follow act on another person,
// so the user's own row ends before them.
void render_members_panel_member_row(UiState& state, const backend::ConversationMember& member,
                                     const CommandSender& send) {
  ui::horizontal([&] {
    user_avatar(state.user_avatars, state.avatars_requested, send, member.user_id, kAvatarSize);
    ui::label(member.username, looks::unwrapped());
    ui::TextLook weak = looks::unwrapped();
    weak.tone = ui::Tone::Weak;
    ui::label("(" + std::string(i18n::tr(role_label_id(member.role))) + ")", weak);
    if (member.user_id == state.user_id) return;
    const ui::Response verify = ui::button("🔒");
    ui::hover_text(verify, text_of("gui-app-render-members-panel-2", "username", member.username));
    if (verify.clicked) request_safety_number(state.safety_number, send, member.username);
    block_button(send, state.blocked_users, state.blocked_requested, member.user_id, member.username);
  });
}

// Draws just the buttons whose flags are set. The caller skips the row when none is, which avoids
// an empty indented line.
void render_members_panel_actions(const MemberActions& actions, const backend::ConversationMember& member,
                                  const CommandSender& send, const Uuid& conversation) {
  ui::horizontal([&] {
    ui::space(kActionsIndent);
    if (actions.make_moderator && ui::button(i18n::tr("gui-app-render-members-panel-3")).clicked)
      send(BackendCommand::SetMemberRole{std::string(kModeratorRole), conversation, member.user_id});
    // There is no separate demotion command: the role is set back to "member".
    if (actions.remove_moderator && ui::button(i18n::tr("gui-app-render-members-panel-4")).clicked)
      send(BackendCommand::SetMemberRole{std::string(kMemberRole), conversation, member.user_id});
    if (actions.remove && ui::button(i18n::tr("gui-app-render-members-panel-5")).clicked)
      send(BackendCommand::RemoveMember{conversation, member.user_id});
  });
}

void render_members_panel_add_row(UiState& state, const CommandSender& send, const Uuid& conversation) {
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.width = 200;
    ui::text_field("member-add-name", state.member_add_name, field);
    if (!ui::button(i18n::tr("gui-app-render-members-panel-7")).clicked) return;
    // Only the trimmed name is sent. A field of spaces sends nothing and keeps its text, and the
    // name is copied into the command before the field is cleared.
    const std::string_view name = common::trim_white_space(state.member_add_name);
    if (name.empty()) return;
    send(BackendCommand::AddMember{std::string(name), conversation});
    state.member_add_name.clear();
  });
}

void render_members_panel_request_row(const core::JoinRequest& request, const CommandSender& send,
                                      const Uuid& conversation) {
  ui::horizontal([&] {
    ui::label(request.username, looks::unwrapped());
    // Accepting a request is an ordinary add that also carries the requester's user id; adding by
    // typed name leaves that part out.
    if (ui::button(i18n::tr("gui-app-render-members-panel-11")).clicked)
      send(BackendCommand::AddMember{request.username, conversation, request.user_id});
    // Declining names the request's own id, not the user's.
    if (ui::button(i18n::tr("gui-app-render-node-admin-26")).clicked)
      send(BackendCommand::DeclineJoinRequest{conversation, request.id});
  });
}

}  // namespace

// Everything shown for the previous conversation is dropped before the new members are asked for,
// so old rows can't be drawn under the new id. Clearing `join_requests_requested` lets the next
// drawing ask for the join requests again.
void open_members_window(UiState& state, const Uuid& conversation, const CommandSender& send) {
  state.members_open = true;
  state.members_panel_conversation = conversation;
  state.conversation_members.clear();
  state.conversation_join_requests.clear();
  state.conversation_invite_link.reset();
  state.join_requests_requested = false;
  send(BackendCommand::LoadMembers{conversation});
}

void render_members_window(UiState& state, const Uuid& conversation, const CommandSender& send) {
  // While another conversation is in view the window is skipped but stays marked open, so it comes
  // back with its own conversation.
  if (!state.members_open || state.members_panel_conversation != conversation) return;
  const std::string_view role = own_role(state.conversation_members, state.user_id);
  const bool manage = may_manage(role);
  // Before the members arrive the list is empty, own_role gives "member" and nothing is asked. The
  // request goes out on the first frame that shows the user as owner or moderator; the flag, set
  // along with it, stops every later frame from repeating it.
  if (manage && !state.join_requests_requested) {
    state.join_requests_requested = true;
    send(BackendCommand::LoadJoinRequests{conversation});
  }
  const std::string viewer_role(role);  // the list may be replaced while the panel draws
  ui::PanelOptions panel;
  panel.default_size = 360;
  panel.min_size = 240;
  panel.resizable = true;
  ui::right_panel("members", panel, [&] {
    ui::horizontal([&] {
      ui::heading(i18n::tr("gui-app-render-members-panel-1"));
      // Only marks the window closed; the rest of the panel is still drawn in this frame.
      if (ui::button("×").clicked) state.members_open = false;
    });
    ui::separator();
    ui::scroll_area("members-list", {0, 0},
                    [&] { render_members_panel(state, viewer_role, manage, send, conversation); });
  });
}

void render_members_panel(UiState& state, std::string_view viewer_role, bool manage, const CommandSender& send,
                          const Uuid& conversation) {
  // Copies: a click's answer replaces the lists on a later frame, never under this one.
  const std::vector<backend::ConversationMember> members = state.conversation_members;
  const std::vector<core::JoinRequest> requests = state.conversation_join_requests;
  for (const auto& member : members) {
    ui::id_scope(member.user_id.to_string(), [&] {
      render_members_panel_member_row(state, member, send);
      // Computed per row from both roles: an owner viewing a moderator gets demotion and removal,
      // while a moderator viewing an owner gets no action row.
      const MemberActions actions = member_actions(viewer_role, member.role, member.user_id == state.user_id);
      if (manage && actions.any()) render_members_panel_actions(actions, member, send, conversation);
    });
  }
  // Plain members see the list alone; everything below is for managers.
  if (!manage) return;
  ui::separator();
  ui::label(i18n::tr("gui-app-render-members-panel-6"));
  render_members_panel_add_row(state, send, conversation);
  ui::separator();
  if (ui::button(i18n::tr("gui-app-render-members-panel-8")).clicked)
    send(BackendCommand::CreateConversationInvite{conversation});
  // The link stays on show until it is replaced or the window is opened anew, which resets it.
  if (state.conversation_invite_link) render_invite_link(*state.conversation_invite_link, state.conversation_invite_qr);
  ui::separator();
  ui::label(i18n::tr("gui-app-render-members-panel-9"));
  if (requests.empty()) ui::label(i18n::tr("gui-app-render-members-panel-10"), looks::small());
  // Request ids are plain numbers; the prefix keeps their scopes distinct from the member rows
  // above.
  for (const auto& request : requests)
    ui::id_scope("request-" + std::to_string(request.id),
                 [&] { render_members_panel_request_row(request, send, conversation); });
}

}  // namespace tirna::gui

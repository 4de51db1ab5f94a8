/*
 * Turns role texts into labels and permissions. The comparisons are exact, and an unknown text
 * falls through to the plain member case.
 */
#include "people/member_roles.hpp"

#include <algorithm>

namespace tirna::gui {

bool may_manage(std::string_view role) { return role == kOwnerRole || role == kModeratorRole; }

std::string_view own_role(const std::vector<backend::ConversationMember>& members, const common::Uuid& own_user_id) {
  const auto own = std::find_if(members.begin(), members.end(),
                                [&](const backend::ConversationMember& m) { return m.user_id == own_user_id; });
  // The view points into the member's own string, so it must not outlive a change to the list.
  return own == members.end() ? kMemberRole : std::string_view(own->role);
}

std::string_view role_label_id(std::string_view role) {
  if (role == kOwnerRole) return "gui-app-role-label-1";
  if (role == kModeratorRole) return "gui-app-role-label-2";
  return "gui-app-role-label-3";
}

MemberActions member_actions(std::string_view viewer_role, std::string_view member_role, bool is_self) {
  MemberActions actions;
  // Checked before the viewer's role, so even an owner gets no action on another owner.
  if (is_self || member_role == kOwnerRole) return actions;
  const bool moderator = member_role == kModeratorRole;
  if (viewer_role == kOwnerRole) {
    actions.make_moderator = !moderator;
    actions.remove_moderator = moderator;
    actions.remove = true;
  } else if (viewer_role == kModeratorRole) {
    // A moderator viewing a "member" gets removal alone; viewing another moderator, nothing.
    actions.remove = !moderator;
  }
  return actions;
}

}  // namespace tirna::gui

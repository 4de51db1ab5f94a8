#pragma once
// Conversation roles as the node names them, and what a viewer of one role may do to a member of
// another.

#include <string_view>
#include <vector>

#include "tirna/backend/events.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::gui {

inline constexpr std::string_view kOwnerRole = "owner";
inline constexpr std::string_view kModeratorRole = "moderator";
inline constexpr std::string_view kMemberRole = "member";

// Any text but "owner" and "moderator" counts as a plain member.
bool may_manage(std::string_view role);

// The user's role in the list; "member" when the user is not in it.
std::string_view own_role(const std::vector<backend::ConversationMember>& members, const common::Uuid& own_user_id);

// The catalogue id of the role's label.
std::string_view role_label_id(std::string_view role);

struct MemberActions {
  bool make_moderator = false;
  bool remove_moderator = false;
  bool remove = false;
  bool any() const { return make_moderator || remove_moderator || remove; }
  bool operator==(const MemberActions&) const = default;
};

// Nothing to oneself or to an owner; an owner makes and unmakes moderators and removes anyone
// else, a moderator removes plain members only.
MemberActions member_actions(std::string_view viewer_role, std::string_view member_role, bool is_self);

}  // namespace tirna::gui

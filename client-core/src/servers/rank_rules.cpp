/*
 * Decides from standings fetched beforehand whether the caller may act on a member or a role; it
 * makes no requests itself. Rank comparisons are strict, so an equal rank is refused.
 */
#include "tirna/core/servers/rank_rules.hpp"

#include <algorithm>

#include "tirna/common/message_error.hpp"

namespace tirna::core {

// An unknown target or the server's owner is refused even when the caller is the owner. Otherwise
// rank 5 may act on 4 but not on 5.
common::Result<void> check_rank_over_member(const MemberAuthority& own, const std::optional<MemberAuthority>& target) {
  const bool allowed = target && !target->is_owner && (own.is_owner || own.rank > target->rank);
  if (!allowed) return common::fail(common::message_error("core-remove-server-member-impl-1"));
  return {};
}

common::Result<void> check_new_role(const MemberAuthority& own, ServerPermissions permissions, std::int32_t rank) {
  if (own.is_owner) return {};
  if (rank >= own.rank) return common::fail(common::message_error("core-create-server-role-1"));
  // Unlike the gate's any_of, this asks for the whole requested set, so a new role cannot carry a
  // permission its creator lacks.
  if (!ServerPermissions::from_wire(own.permissions).contains(permissions)) {
    return common::fail(common::message_error("core-create-server-role-2"));
  }
  return {};
}

common::Result<void> check_assigned_role(const MemberAuthority& own, std::span<const ServerRoleInfo> roles,
                                         const common::Uuid& role_id) {
  if (own.is_owner) return {};
  const auto role = std::ranges::find(roles, role_id, &ServerRoleInfo::id);
  // An id missing from the list is refused with the same code as a rank too high.
  if (role == roles.end() || role->rank >= own.rank) {
    return common::fail(common::message_error("core-set-server-member-role-1"));
  }
  return {};
}

common::Result<void> check_member_removal(const std::optional<std::string>& target_role) {
  if (!target_role || *target_role == kOwnerRole || *target_role == kModeratorRole) {
    return common::fail(common::message_error("core-remove-member-1"));
  }
  return {};
}

}  // namespace tirna::core

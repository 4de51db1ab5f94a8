/*
 * Turns the viewer's member entry into a set of plain flags and answers rank questions from them.
 * The functions keep no state: derive_own_server_rights is run first and its result is passed to
 * the others. Without an entry the defaults stay, meaning rank 0 and no rights.
 */
#include "server_settings/server_rights.hpp"

#include <limits>

#include "tirna/core/servers/standing.hpp"

namespace tirna::gui {

namespace perm = core::permission;

OwnServerRights derive_own_server_rights(const std::vector<core::ServerMember>& members, const common::Uuid& me) {
  OwnServerRights rights;
  for (const auto& member : members) {
    if (member.user_id != me) continue;
    rights.is_owner = member.is_owner;
    rights.rank = member.rank;
    // Only the low eight bits name rights.
    const auto bits = core::ServerPermissions::from_wire(member.permissions & 0xFF);
    // An owner holds each right whatever the permission bits say, so an owner whose bits are 0
    // still gets all flags.
    const auto has = [&](core::ServerPermissions right) { return member.is_owner || bits.any_of(right); };
    rights.can_invite = has(perm::invite);
    rights.can_kick = has(perm::kick);
    rights.can_manage_channels = has(perm::channels);
    rights.can_manage_roles = has(perm::roles);
    rights.can_handle_reports = has(perm::messages);
    rights.can_moderate = rights.can_kick || rights.can_handle_reports;
    break;
  }
  return rights;
}

bool may_act_on(const OwnServerRights& rights, const core::ServerMember& member, const common::Uuid& me) {
  if (member.user_id == me || member.is_owner) return false;
  // Equal rank is not enough: a viewer of rank 5 may act on rank 4 but not on another 5.
  if (!rights.is_owner && rights.rank <= member.rank) return false;
  return rights.can_kick || rights.can_manage_roles;
}

bool may_delete_role(const OwnServerRights& rights, const core::ServerRoleInfo& role) {
  if (role.is_default || !rights.can_manage_roles) return false;
  return rights.is_owner || role.rank < rights.rank;
}

bool may_assign_role(const OwnServerRights& rights, const core::ServerRoleInfo& role) {
  return rights.is_owner || role.rank < rights.rank;
}

std::int32_t new_role_rank_ceiling(const OwnServerRights& rights) {
  if (rights.is_owner) return 1000;
  // Subtracting 1 from the smallest value would overflow a signed integer, which is undefined, so
  // that rank is returned unchanged.
  return rights.rank == std::numeric_limits<std::int32_t>::min() ? rights.rank : rights.rank - 1;
}

}  // namespace tirna::gui

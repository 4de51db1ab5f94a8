#pragma once
// The rank rules the client applies before it changes anything on a server or in a conversation.
// Ranks are signed; a larger number is a higher role. A standing the node does not report (no
// authority, no role, a role id not among the server's roles) refuses rather than letting the
// action through unchecked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/wire/servers.hpp"

namespace tirna::core {

// Acting on a server member (kick, ban, another role): refused with
// "core-remove-server-member-impl-1" when the target is unknown, is the owner (whoever acts), or
// ranks equal to or above a caller who is not the owner.
common::Result<void> check_rank_over_member(const MemberAuthority& own, const std::optional<MemberAuthority>& target);

// A new role: a caller who is not the owner may only create it below their own rank
// ("core-create-server-role-1") and with rights they hold themselves ("core-create-server-role-2").
common::Result<void> check_new_role(const MemberAuthority& own, ServerPermissions permissions, std::int32_t rank);

// Handing out the role `role_id` of `roles`: a caller who is not the owner may only hand out a
// listed role ranked below their own ("core-set-server-member-role-1").
common::Result<void> check_assigned_role(const MemberAuthority& own, std::span<const ServerRoleInfo> roles,
                                         const common::Uuid& role_id);

// Removing a conversation member as a caller who is not the owner: refused with
// "core-remove-member-1" when the target's role is unknown, "owner" or "moderator".
common::Result<void> check_member_removal(const std::optional<std::string>& target_role);

}  // namespace tirna::core

#pragma once
// What the viewer may do on the server whose settings are shown, derived anew every frame from
// the viewer's own entry in the member list, and the rank rules the tabs draw by.

#include <cstdint>
#include <vector>

#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/servers.hpp"

namespace tirna::gui {

struct OwnServerRights {
  bool is_owner = false;
  std::int32_t rank = 0;
  bool can_invite = false;
  bool can_kick = false;
  bool can_manage_channels = false;
  bool can_manage_roles = false;
  bool can_handle_reports = false;
  bool can_moderate = false;
};

// From the first entry whose user is `me`; none at all while the viewer has no entry.
OwnServerRights derive_own_server_rights(const std::vector<core::ServerMember>& members, const common::Uuid& me);

// Whether the member's row gets the actions row: another member, not the owner, strictly
// outranked (or the viewer owns the server), and the viewer can kick or manage roles.
bool may_act_on(const OwnServerRights& rights, const core::ServerMember& member, const common::Uuid& me);

// Whether "Remove" is offered: a role that is not the default one, the roles right, and the
// viewer owns the server or outranks the role strictly.
bool may_delete_role(const OwnServerRights& rights, const core::ServerRoleInfo& role);

// Whether the viewer may hand out the role: every role for the owner, else those ranked below.
bool may_assign_role(const OwnServerRights& rights, const core::ServerRoleInfo& role);

// The highest rank a new role may get: 1000 for the owner, else one below the viewer's own.
std::int32_t new_role_rank_ceiling(const OwnServerRights& rights);

}  // namespace tirna::gui

#pragma once
// Managing a server's roles and members: creating and deleting roles, giving a member another
// role, declining join requests and creating invite links. Each passes the server gate, then the
// rank rules, and only then sends its change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Roles right; below an owner, the role must rank under the caller and hold only the caller's
// rights. The new role's id.
platform::async::Task<common::Result<common::Uuid>> create_server_role(Session& session, const common::Uuid& server_id,
                                                                       std::string_view name,
                                                                       ServerPermissions permissions, std::int32_t rank);
// Roles right; the node decides which roles may go.
platform::async::Task<common::Result<void>> remove_server_role(Session& session, const common::Uuid& server_id,
                                                               const common::Uuid& role_id);
// Roles right; the member's standing is asked on every call (the owner is never changed), and
// below an owner the member and the role given must both rank under the caller. The member rule
// is decided before the roles are listed.
platform::async::Task<common::Result<void>> set_server_member_role(Session& session, const common::Uuid& server_id,
                                                                   const common::Uuid& user_id,
                                                                   const common::Uuid& role_id);
// Invite right.
platform::async::Task<common::Result<void>> decline_server_join_request(Session& session,
                                                                        const common::Uuid& server_id,
                                                                        std::int64_t request_id);
// Invite right; the new invite's id.
platform::async::Task<common::Result<common::Uuid>> create_server_invite(Session& session,
                                                                         const common::Uuid& server_id,
                                                                         std::optional<std::string> expires_at,
                                                                         std::optional<std::int32_t> max_uses);

}  // namespace tirna::core

#pragma once
// The checks in front of every privileged conversation and server operation: the node is asked
// for the signed-in user's own standing on each call (nothing is cached, so a changed role counts
// at once), and the operation sends nothing further when its gate refuses. The node enforces the
// same rules; the gates spare a round trip and a group change that the node would refuse.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The own role when it ranks at least as high as `required`; "core-require-own-role-at-least-2"
// when there is no role (not a member), "core-require-own-role-at-least-1" when it ranks lower.
common::Result<std::string> check_own_role(std::optional<std::string> own, std::string_view required);

// The own authority when it is the owner's or holds any bit of `required`;
// "core-require-own-server-permission-2" without an authority (not a member),
// "core-require-own-server-permission-1" otherwise.
common::Result<MemberAuthority> check_own_permission(std::optional<MemberAuthority> own, ServerPermissions required);

// GET /conversations/{id}/my_role through the authenticated call, then check_own_role. A
// failed request is returned unchanged (a 403 or 404 never becomes "not a member").
platform::async::Task<common::Result<std::string>> require_own_role_at_least(Session& session,
                                                                             const common::Uuid& conversation_id,
                                                                             std::string_view required);

// GET /servers/{id}/my_role through the authenticated call, then check_own_permission; the
// whole authority comes back for the callers that compare ranks.
platform::async::Task<common::Result<MemberAuthority>> require_own_server_permission(Session& session,
                                                                                     const common::Uuid& server_id,
                                                                                     ServerPermissions required);

}  // namespace tirna::core

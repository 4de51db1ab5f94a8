#pragma once
// Taking a member off a server against their will: a kick, or a ban without end or for a number
// of seconds. The target's devices leave the MLS group of every channel that lists them, private
// channels included, so a removed user keeps no channel keys; then the target leaves each such
// channel on the node, and last the server.

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Holds the MLS mutex throughout. Kick right; below an owner, the target must be a known member
// ranked under the caller and not the owner ("core-remove-server-member-impl-1"); the target
// must be a listed server member ("core-remove-server-member-impl-2"). A channel whose group
// no longer holds the target's devices (an earlier run stopped after its commit) only loses the
// target on the node. A private channel whose group this device does not hold is left alone
// with a diagnostic line: no commit can come from here. Stops at the first failing step, keeping
// what was done.
platform::async::Task<common::Result<void>> remove_server_member_impl(Session& session, const common::Uuid& server_id,
                                                                      const common::Uuid& user_id,
                                                                      ServerRemoval removal);

}  // namespace tirna::core

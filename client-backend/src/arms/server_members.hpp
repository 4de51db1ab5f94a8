#pragma once
// The server member commands: server members, join requests, kicks, bans, moderation lists, invites and invite links.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_server_members_command(Backend& backend, BackendCommand& command);

// After a change the window has already been told of: the server's new member list, or nothing
// when it cannot be read.
platform::async::Task<void> refresh_server_members(Backend& backend, core::Session& session,
                                                   const common::Uuid& server_id);

}  // namespace tirna::backend

#pragma once
// The server member commands: server members, join requests, kicks, bans, moderation lists, invites and invite links.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_server_members_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

#pragma once
// The server role commands: server roles, ownership, leaving and deleting a server.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_server_roles_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

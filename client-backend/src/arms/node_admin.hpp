#pragma once
// The node administration commands: the administration probe and administration requests.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_node_admin_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

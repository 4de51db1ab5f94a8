#pragma once
// The call commands: joining a call room, call encryption and the controls of the running room.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_calls_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

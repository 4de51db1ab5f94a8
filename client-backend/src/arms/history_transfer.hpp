#pragma once
// The history transfer commands: moving the history between the account's devices.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_history_transfer_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

#pragma once
// The device commands: the account's devices and disconnecting one.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_devices_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

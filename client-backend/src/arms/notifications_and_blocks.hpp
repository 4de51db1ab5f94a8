#pragma once
// The notification and block commands: notification levels, do-not-disturb and blocks.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_notifications_and_blocks_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

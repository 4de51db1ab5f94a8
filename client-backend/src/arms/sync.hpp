#pragma once
// The periodic sync: the background pass that brings the account's state up to date.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_sync_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

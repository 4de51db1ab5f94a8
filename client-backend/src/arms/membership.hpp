#pragma once
// The membership commands: adding and removing conversation members through group commits.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_membership_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

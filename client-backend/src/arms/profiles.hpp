#pragma once
// The profile commands: display names and avatars.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_profiles_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

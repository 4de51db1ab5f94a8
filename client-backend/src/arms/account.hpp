#pragma once
// The account commands: changing the password and deleting the account.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_account_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

#pragma once
// The pin and report commands: pinned messages, reports and moderated deletes.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_pins_and_reports_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

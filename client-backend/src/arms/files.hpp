#pragma once
// The file commands: sending photos, pasted pictures, files and voice notes, cancelling a send and
// downloading a file. The picture and voice work runs on the blocking pool; the sends and
// downloads run as tasks of their own and report through the files registry.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_files_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

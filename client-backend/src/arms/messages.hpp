#pragma once
// The message and file commands: sending texts, photos, pasted pictures, files and voice notes, forwarding, cancelling and downloading files, reactions, edits, deletions and activity.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_messages_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

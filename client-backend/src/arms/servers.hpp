#pragma once
// The server and channel commands: creating servers and channels, the server list, opening a server, slow mode, emoji and sticker images.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_servers_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

#pragma once
// The conversation commands: key packages, invites, user look-up, safety numbers, starting conversations, members, roles, invite links, join requests and the one-to-one peer.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_conversations_command(Backend& backend, BackendCommand& command);

}  // namespace tirna::backend

#pragma once
// The commands of the login screen: signing in with the profile's stored key, creating an account,
// signing in or restoring with a password or the recovery phrase, and asking a node about itself.
// They are the only commands that run without a session.

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_sign_in_command(Backend& backend, BackendCommand& command);

// The event that reports a failed sign-in: UsernameTaken for a 400 refusal naming "username_taken",
// LoginFailed with "gui-account-key-changed" when the account's key changed elsewhere, otherwise
// LoginFailed with the error's own text.
BackendEvent login_error_event(common::Error error);

}  // namespace tirna::backend

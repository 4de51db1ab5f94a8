#pragma once
// The end of a block or an unblock: a failure is shown; after a success the window gets the new
// block list (the session's blocked set renewed with it), drops every history it shows and is
// sent every stored history again, read through the new filter.

#include <memory>

#include "loop/backend_state.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> after_block_change(Backend& backend, const std::shared_ptr<core::Session>& session,
                                               common::Result<void> outcome);

}  // namespace tirna::backend

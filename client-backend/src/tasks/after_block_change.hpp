#pragma once
// The end of a block or an unblock: a failure is shown; after a success the window gets the new
// block list (the session's blocked set renewed with it) and drops every history it shows.

#include "loop/event_sink.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> after_block_change(core::Session& session, const EventSink& events,
                                               common::Result<void> outcome);

}  // namespace tirna::backend

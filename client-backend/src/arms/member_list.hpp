#pragma once
// A conversation's members for the window: the list, then the display names it put in the cache.
// Shared by the conversation and membership arms.

#include "loop/event_sink.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// Sends Members and DisplayNames; on failure sends nothing and returns the error.
platform::async::Task<common::Result<void>> send_members(const EventSink& events, core::Session& session,
                                                         const common::Uuid& conversation_id);

}  // namespace tirna::backend

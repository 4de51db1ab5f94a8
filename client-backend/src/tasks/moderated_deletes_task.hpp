#pragma once
// The ids of a conversation's messages that moderators deleted, for the window to hide: one
// ModeratedDeletes, or on failure a diagnostic line and no event.

#include "loop/event_sink.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> moderated_deletes_task(core::Session& session, const EventSink& events,
                                                   const common::Uuid& conversation_id);

}  // namespace tirna::backend

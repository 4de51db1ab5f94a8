#pragma once
// Putting the stored history on the screen: each conversation's saved messages sorted into
// entries and updates and sent as History and the per-message events, and the stored creation
// times of a set of messages.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "loop/backend_state.hpp"
#include "loop/event_sink.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// One conversation after the other, in list order. A conversation whose history cannot be read is
// a diagnostic line and sends nothing; one without stored messages sends nothing. Call signals
// read back from the store never reach a room. The files the entries carry are downloaded in the
// background when they are not here yet.
platform::async::Task<void> load_history_task(Backend& backend, const std::shared_ptr<core::Session>& session,
                                              const std::vector<core::StoredConversation>& conversations);

// MessageTimes with the stored times of those of `message_ids` that have one, in ascending id
// order; nothing when none has one or the times cannot be read.
platform::async::Task<void> message_times_task(core::Session& session, const common::Uuid& conversation_id,
                                               std::span<const std::int64_t> message_ids, const EventSink& events);

}  // namespace tirna::backend

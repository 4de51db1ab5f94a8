#pragma once
// The preview of the first link of a sent message: fetched on the sending device only, sent to
// the conversation as a preview payload naming the message, and shown to the sender once sent.
// Every failure ends it without a word.

#include <cstdint>
#include <memory>
#include <string>

#include "loop/event_sink.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// Local and private addresses are previewed only when TIRNA_PREVIEW_ALLOW_LOCAL is exactly "1".
bool preview_allows_local();

platform::async::Task<void> link_preview_task(std::shared_ptr<core::Session> session, EventSink events,
                                              std::string text, common::Uuid conversation_id,
                                              std::int64_t message_id);

}  // namespace tirna::backend

#pragma once
// The per-message updates of a classified batch, in the order the window applies them: senders,
// reactions, edits, link previews, deletions, reply links.

#include <vector>

#include "loop/event_sink.hpp"
#include "tasks/classify.hpp"

namespace tirna::backend {

void send_per_message_events(const EventSink& events, const common::Uuid& conversation_id, MessageSplit& split,
                             std::vector<PreviewItem> previews);

}  // namespace tirna::backend

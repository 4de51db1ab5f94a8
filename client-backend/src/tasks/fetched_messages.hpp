#pragma once
// What a batch of newly fetched messages of one conversation tells the window and the call state:
// call-mode notes, key changes, an incoming call, new devices, the new entries with whether they
// mention the user, their times and per-message updates, and the call signals. Awaited by the loop.

#include <vector>

#include "loop/backend_state.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> handle_fetched_messages(Backend& backend, const common::Uuid& conversation_id,
                                                    std::vector<core::DecryptedMessage> messages);

// A ring: a JSON object whose "kind" is exactly "tirna.ring.v1".
bool is_ring_payload(std::string_view text);

}  // namespace tirna::backend

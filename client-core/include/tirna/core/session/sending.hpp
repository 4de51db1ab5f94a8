#pragma once
// Sending an application message: encrypted with the conversation's MLS group, the MLS state
// saved before the ciphertext leaves the device, posted through the authenticated call, and the
// plaintext kept in the local history.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Holds the MLS mutex from before the group is loaded until the history row is written. Returns
// the node's message id, or the failing step's error unchanged (a failed history write is only
// logged). A chat message is pushed, and marked as mentioning everyone when the text its author
// wrote does; a control payload is posted with "push": false. A post whose answer was lost is
// settled first (session/lost_answer.hpp): when the node holds the ciphertext, the send succeeded
// with the id the node gave it.
platform::async::Task<common::Result<std::int64_t>> send_message(Session& session, const common::Uuid& conversation_id,
                                                                 std::string_view payload);

// The time as "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds; a time before 1970 counts as 1970.
std::string utc_string(std::chrono::system_clock::time_point time);
// utc_string of the system clock's now.
std::string now_utc_string();

}  // namespace tirna::core

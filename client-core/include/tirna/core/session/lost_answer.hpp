#pragma once
// Settling a post to a conversation's messages whose answer never came: the node may have stored
// it all the same, so the conversation is read for it before the post counts as failed.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Whether the post that failed with `error` may still have reached the node: no answer came (a
// refusal, a 401 included, is an answer).
bool answer_may_be_lost(const common::Error& error);

// The id of the conversation's message after `since`, sent by this account, whose ciphertext is
// byte for byte `posted`;
// none when the node holds no such message, so the post did not arrive. Fails when the messages
// cannot be read, which settles nothing.
platform::async::Task<common::Result<std::optional<std::int64_t>>> find_posted(Session& session,
                                                                             const common::Uuid& conversation_id,
                                                                             std::int64_t since,
                                                                             common::ByteView posted);

}  // namespace tirna::core

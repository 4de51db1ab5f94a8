#pragma once
// A conversation's encrypted traffic: fetching new messages, posting a message or a commit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/limits.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// One fetched message, its ciphertext decoded.
struct FetchedMessage {
  std::int64_t id = 0;
  common::Uuid sender_user_id;
  common::Bytes ciphertext;
  std::optional<std::string> created_at;
};

// GET /conversations/{id}/messages?since=… as a download: the messages in the node's order. A
// ciphertext that is not base64, or a reply longer than the body limit (kMessageListLimit unless
// given), fails the whole list.
platform::async::Task<common::Result<std::vector<FetchedMessage>>> get_messages(const NodeApi& api,
                                                                                std::string_view token,
                                                                                common::Uuid conversation_id,
                                                                                std::int64_t since,
                                                                                DownloadLimits limits = {});

// How a message is posted: pushed when it is shown as a chat message, and marked as mentioning
// everyone only when pushed.
struct MessagePostFlags {
  bool push = false;
  bool mention_everyone = false;
};
MessagePostFlags message_post_flags(std::string_view plaintext);

// POST /conversations/{id}/messages with the body of message_post_body, under the upload limit
// of the ciphertext's length: the node's message id.
platform::async::Task<common::Result<std::int64_t>> post_message(const NodeApi& api, std::string_view token,
                                                                 common::Uuid conversation_id,
                                                                 common::ByteView ciphertext, MessagePostFlags flags,
                                                                 UploadLimit limit = {});

// POST /conversations/{id}/messages {"ciphertext", "commit_epoch", "push": false} under the upload
// limit of the commit's length: the node's message id. A stale epoch is a 409 refusal.
platform::async::Task<common::Result<std::int64_t>> post_commit(const NodeApi& api, std::string_view token,
                                                                common::Uuid conversation_id, common::ByteView commit,
                                                                std::uint64_t epoch, UploadLimit limit = {});

}  // namespace tirna::core

#pragma once
// Small per-conversation state on the node: the media token and encryption of calls, the pinned
// message, and notification levels.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /conversations/{id}/media_token, without a body.
platform::async::Task<common::Result<MediaToken>> post_media_token(const NodeApi& api, std::string_view token,
                                                                   common::Uuid conversation_id);
// GET /conversations/{id}/voice_encrypted: whether calls there are end-to-end encrypted.
platform::async::Task<common::Result<bool>> get_voice_encrypted(const NodeApi& api, std::string_view token,
                                                                common::Uuid conversation_id);
// PUT /conversations/{id}/voice_encrypted {"voiceEncrypted"}.
platform::async::Task<common::Result<void>> put_voice_encrypted(const NodeApi& api, std::string_view token,
                                                                common::Uuid conversation_id, bool on);
// GET /voice_unencrypted_conversations: none when the node answers 404, which differs from an
// empty list.
platform::async::Task<common::Result<std::optional<std::vector<common::Uuid>>>> get_voice_unencrypted_conversations(
    const NodeApi& api, std::string_view token);

// GET /conversations/{id}/pinned_message: the pinned message's id, none when nothing is pinned.
platform::async::Task<common::Result<std::optional<std::int64_t>>> get_pinned_message(const NodeApi& api,
                                                                                      std::string_view token,
                                                                                      common::Uuid conversation_id);
// PUT /conversations/{id}/pinned_message {"message_id"}.
platform::async::Task<common::Result<void>> put_pinned_message(const NodeApi& api, std::string_view token,
                                                               common::Uuid conversation_id, std::int64_t message_id);
// DELETE /conversations/{id}/pinned_message.
platform::async::Task<common::Result<void>> delete_pinned_message(const NodeApi& api, std::string_view token,
                                                                  common::Uuid conversation_id);

// GET /notification_levels: every conversation's level, in the node's order.
platform::async::Task<common::Result<std::vector<NotificationLevelRow>>> get_notification_levels(
    const NodeApi& api, std::string_view token);
// PUT /conversations/{id}/notifications {"level"}, the level text as given.
platform::async::Task<common::Result<void>> put_conversation_notifications(const NodeApi& api, std::string_view token,
                                                                           common::Uuid conversation_id,
                                                                           std::string_view level);

}  // namespace tirna::core

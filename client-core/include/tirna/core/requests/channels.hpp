#pragma once
// What lies below a server: its channels and their members, slow mode and moderated deletion,
// its channel categories, custom emoji and stickers.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// GET /servers/{id}/channels.
platform::async::Task<common::Result<std::vector<Channel>>> get_server_channels(const NodeApi& api,
                                                                                std::string_view token,
                                                                                common::Uuid server_id);
// POST /servers/{id}/channels {"channel_id", "is_private", "name", "voice_encrypted"}: the caller
// chooses the channel id.
platform::async::Task<common::Result<void>> post_channel(const NodeApi& api, std::string_view token,
                                                         common::Uuid server_id, common::Uuid channel_id,
                                                         bool is_private, std::string_view name, bool voice_encrypted);
// PUT /servers/{id}/channels/{channel}/slow_mode {"seconds"}.
platform::async::Task<common::Result<void>> put_slow_mode(const NodeApi& api, std::string_view token,
                                                          common::Uuid server_id, common::Uuid channel_id,
                                                          std::int32_t seconds);
// POST /servers/{id}/channels/{channel}/members {"username"}.
platform::async::Task<common::Result<void>> post_channel_member(const NodeApi& api, std::string_view token,
                                                                common::Uuid server_id, common::Uuid channel_id,
                                                                std::string_view username);
// DELETE /servers/{id}/channels/{channel}/members/{user}.
platform::async::Task<common::Result<void>> delete_channel_member(const NodeApi& api, std::string_view token,
                                                                  common::Uuid server_id, common::Uuid channel_id,
                                                                  common::Uuid user_id);
// DELETE /servers/{id}/channels/{channel}/messages/{message}, as a moderator.
platform::async::Task<common::Result<void>> delete_channel_message(const NodeApi& api, std::string_view token,
                                                                   common::Uuid server_id, common::Uuid channel_id,
                                                                   std::int64_t message_id);

// GET /servers/{id}/categories.
platform::async::Task<common::Result<std::vector<Category>>> get_server_categories(const NodeApi& api,
                                                                                   std::string_view token,
                                                                                   common::Uuid server_id);
// GET /servers/{id}/emojis.
platform::async::Task<common::Result<std::vector<ServerEmoji>>> get_server_emojis(const NodeApi& api,
                                                                                  std::string_view token,
                                                                                  common::Uuid server_id);
// GET /servers/{id}/stickers.
platform::async::Task<common::Result<std::vector<ServerEmoji>>> get_server_stickers(const NodeApi& api,
                                                                                    std::string_view token,
                                                                                    common::Uuid server_id);

}  // namespace tirna::core

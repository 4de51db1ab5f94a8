#pragma once
// A server's invite links, channels, categories, emoji and stickers, and join requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /servers/{id}/invites.
struct ServerInviteInfo {
  common::Uuid invite_id;
  std::string created_by_username;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::int32_t> max_uses;
  std::int32_t use_count = 0;
};

// POST /servers/{id}/invites.
struct ServerInviteIdResp {
  common::Uuid invite_id;
};

// One entry of GET /servers/{id}/channels.
struct Channel {
  common::Uuid id;
  std::optional<std::string> name;
  bool is_private = false;
  std::optional<common::Uuid> category_id;  // none: outside every category
  std::int32_t slow_mode_secs = 0;          // 0: off
};

// One entry of GET /servers/{id}/categories.
struct Category {
  common::Uuid id;
  std::string name;
};

// One entry of GET /servers/{id}/emojis or GET /servers/{id}/stickers.
struct ServerEmoji {
  common::Uuid id;
  std::string name;
};

// One entry of GET /servers/{id}/join_requests.
struct ServerJoinRequest {
  std::int64_t id = 0;
  common::Uuid user_id;
  std::string username;
};

common::Result<std::vector<ServerInviteInfo>> read_server_invites(common::json::Input body);
common::Result<ServerInviteIdResp> read_server_invite_id(common::json::Input body);
common::Result<std::vector<Channel>> read_channels(common::json::Input body);
common::Result<std::vector<Category>> read_categories(common::json::Input body);
common::Result<std::vector<ServerEmoji>> read_server_emojis(common::json::Input body);
common::Result<std::vector<ServerJoinRequest>> read_server_join_requests(common::json::Input body);

}  // namespace tirna::core

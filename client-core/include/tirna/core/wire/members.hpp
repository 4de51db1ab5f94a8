#pragma once
// Conversation members and the user's own settings: members with roles, role replies, join
// requests, blocks, notification levels, typing and presence, invites, call encryption and
// display names. Role and level texts are kept as the node wrote them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /conversations/{id}/members.
struct MemberWithRole {
  common::Uuid user_id;
  std::string username;
  std::string role;
  std::optional<std::string> display_name;
};

// One entry of GET /conversations/{id}/join_requests.
struct JoinRequest {
  std::int64_t id = 0;
  common::Uuid user_id;
  std::string username;
};

// One entry of GET /blocks.
struct BlockedUser {
  common::Uuid user_id;
  std::string username;
};

// One entry of GET /notification_levels (the record "Row" on the wire).
struct NotificationLevelRow {
  common::Uuid conversation_id;
  std::string level;
};

// GET /conversations/{id}/mass_mention?sender={user id}.
struct MassMentionCheck {
  bool allowed = false;
  std::optional<std::string> my_role;
};

// GET /conversations/{id}/members/{user id}/role and GET /conversations/{id}/my_role.
struct RoleResp {
  std::optional<std::string> role;
};

// GET /conversations/{id}/typing and GET /conversations/{id}/presence.
struct UserIdsResp {
  std::vector<common::Uuid> user_ids;
};

// POST /conversations/{id}/invites.
struct ConversationInviteIdResp {
  common::Uuid invite_id;
};

// GET /conversations/{id}/voice_encrypted.
struct VoiceEncryptedResp {
  bool voice_encrypted = false;
};

// GET /voice_unencrypted_conversations.
struct ConversationIdsResp {
  std::vector<common::Uuid> conversation_ids;
};

// GET /users/{id}/display_name and PUT /users/display_name.
struct DisplayNameResp {
  std::optional<std::string> display_name;
};

// Login name to display name.
using DisplayNames = std::map<std::string, std::string>;

common::Result<std::vector<MemberWithRole>> read_members_with_roles(common::json::Input body);
common::Result<std::vector<JoinRequest>> read_join_requests(common::json::Input body);
common::Result<std::vector<BlockedUser>> read_blocked_users(common::json::Input body);
common::Result<std::vector<NotificationLevelRow>> read_notification_levels(common::json::Input body);
common::Result<MassMentionCheck> read_mass_mention_check(common::json::Input body);
common::Result<RoleResp> read_member_role(common::json::Input body);
common::Result<RoleResp> read_my_role(common::json::Input body);
common::Result<UserIdsResp> read_typing_users(common::json::Input body);
common::Result<UserIdsResp> read_presence_users(common::json::Input body);
common::Result<ConversationInviteIdResp> read_conversation_invite_id(common::json::Input body);
common::Result<VoiceEncryptedResp> read_voice_encrypted(common::json::Input body);
common::Result<ConversationIdsResp> read_voice_unencrypted_conversations(common::json::Input body);
common::Result<DisplayNameResp> read_display_name(common::json::Input body);
common::Result<DisplayNameResp> read_set_display_name(common::json::Input body);
common::Result<DisplayNames> read_display_names(common::json::Input body);

}  // namespace tirna::core

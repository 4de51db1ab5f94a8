#pragma once
// Servers, their roles and members: the user's servers, a member's standing, roles, members and
// bans. Keys are camel case except in ServerBan; ServerMember mixes both.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /servers.
struct ServerSummary {
  common::Uuid id;
  std::string name;
  std::string role_name;
  bool is_owner = false;
  bool voice_encrypted_default = true;  // true when absent
};

// A member's standing on a server.
struct MemberAuthority {
  bool is_owner = false;
  common::Uuid role_id;
  std::string role_name;
  std::int32_t permissions = 0;  // ServerPermissions bits
  std::int32_t rank = 0;
};

// GET /servers/{id}/my_role and GET /servers/{id}/members/{user}/role; none: not a member.
struct AuthorityResp {
  std::optional<MemberAuthority> authority;
};

// One entry of GET /servers/{id}/roles.
struct ServerRoleInfo {
  common::Uuid id;
  std::string name;
  std::int32_t permissions = 0;
  std::int32_t rank = 0;
  bool is_default = false;
};

// POST /servers/{id}/roles.
struct CreatedRoleResp {
  common::Uuid role_id;
};

// One entry of GET /servers/{id}/members.
struct ServerMember {
  common::Uuid user_id;
  std::string username;
  std::optional<std::string> display_name;
  common::Uuid role_id;
  std::string role_name;
  std::int32_t permissions = 0;
  std::int32_t rank = 0;
  bool is_owner = false;
};

// One entry of GET /servers/{id}/bans; the times stay as the node sent them.
struct ServerBan {
  common::Uuid user_id;
  std::string username;
  std::string banned_at;
  std::optional<std::string> expires_at;  // none: a ban without end
};

common::Result<std::vector<ServerSummary>> read_server_summaries(common::json::Input body);
common::Result<AuthorityResp> read_my_server_authority(common::json::Input body);
common::Result<AuthorityResp> read_member_authority(common::json::Input body);
common::Result<std::vector<ServerRoleInfo>> read_server_roles(common::json::Input body);
common::Result<CreatedRoleResp> read_created_role_id(common::json::Input body);
common::Result<std::vector<ServerMember>> read_server_members(common::json::Input body);
common::Result<std::vector<ServerBan>> read_server_bans(common::json::Input body);

}  // namespace tirna::core

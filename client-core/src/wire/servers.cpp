/*
 * Decodes replies about servers, their roles, members and bans. The Record tables map JSON keys to
 * struct members, and the functions at the end pick the type to read and return the generic
 * reader's result, value or error, without further checks. Adding a reply takes both halves: a
 * table in the json namespace, placed before the function whose read call uses it. No state is
 * shared between calls.
 */
#include "tirna/core/wire/servers.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

// A body without voiceEncryptedDefault does not fail; it reads as true, so a server that leaves
// the key out counts as encrypted by default.
template <>
struct Record<ServerSummary> {
  static constexpr std::string_view name = "ServerSummary";
  static constexpr auto fields = std::tuple{
      field("id", &ServerSummary::id),
      field("name", &ServerSummary::name),
      field("roleName", &ServerSummary::role_name),
      field("isOwner", &ServerSummary::is_owner),
      field("voiceEncryptedDefault", &ServerSummary::voice_encrypted_default, defaults_to(true)),
  };
};

template <>
struct Record<MemberAuthority> {
  static constexpr std::string_view name = "MemberAuthority";
  static constexpr auto fields = std::tuple{
      field("isOwner", &MemberAuthority::is_owner),
      field("roleId", &MemberAuthority::role_id),
      field("roleName", &MemberAuthority::role_name),
      field("permissions", &MemberAuthority::permissions),
      field("rank", &MemberAuthority::rank),
  };
};

// The authority sits one level down, under the key "authority". Both authority readers below
// return this wrapper, not the inner value.
template <>
struct Record<AuthorityResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("authority", &AuthorityResp::authority)};
};

// A role's own id and name use the plain keys here, while MemberAuthority and ServerMember call
// them roleId and roleName. The tables therefore cannot be merged or copied from one another
// without changing keys.
template <>
struct Record<ServerRoleInfo> {
  static constexpr std::string_view name = "ServerRoleInfo";
  static constexpr auto fields = std::tuple{
      field("id", &ServerRoleInfo::id),
      field("name", &ServerRoleInfo::name),
      field("permissions", &ServerRoleInfo::permissions),
      field("rank", &ServerRoleInfo::rank),
      field("isDefault", &ServerRoleInfo::is_default),
  };
};

// Only roleId is taken from the reply, so a caller that needs the new role's name, permissions or
// rank has to get them elsewhere.
template <>
struct Record<CreatedRoleResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("roleId", &CreatedRoleResp::role_id)};
};

// Two spellings meet in one object: user_id, username and display_name beside roleId, roleName and
// isOwner. Making them uniform would stop the keys from matching the body.
template <>
struct Record<ServerMember> {
  static constexpr std::string_view name = "ServerMember";
  static constexpr auto fields = std::tuple{
      field("user_id", &ServerMember::user_id),
      field("username", &ServerMember::username),
      field("display_name", &ServerMember::display_name),
      field("roleId", &ServerMember::role_id),
      field("roleName", &ServerMember::role_name),
      field("permissions", &ServerMember::permissions),
      field("rank", &ServerMember::rank),
      field("isOwner", &ServerMember::is_owner),
  };
};

template <>
struct Record<ServerBan> {
  static constexpr std::string_view name = "ServerBan";
  static constexpr auto fields = std::tuple{
      field("user_id", &ServerBan::user_id),
      field("username", &ServerBan::username),
      field("banned_at", &ServerBan::banned_at),
      field("expires_at", &ServerBan::expires_at),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<ServerSummary>> read_server_summaries(Input body) {
  return read<std::vector<ServerSummary>>(body);
}
// Decodes exactly as read_member_authority does. Nothing in the result tells the two apart, so the
// caller must remember which request the body answers.
common::Result<AuthorityResp> read_my_server_authority(Input body) { return read<AuthorityResp>(body); }
common::Result<AuthorityResp> read_member_authority(Input body) { return read<AuthorityResp>(body); }
common::Result<std::vector<ServerRoleInfo>> read_server_roles(Input body) {
  return read<std::vector<ServerRoleInfo>>(body);
}
common::Result<CreatedRoleResp> read_created_role_id(Input body) { return read<CreatedRoleResp>(body); }
common::Result<std::vector<ServerMember>> read_server_members(Input body) {
  return read<std::vector<ServerMember>>(body);
}
common::Result<std::vector<ServerBan>> read_server_bans(Input body) { return read<std::vector<ServerBan>>(body); }

}  // namespace tirna::core

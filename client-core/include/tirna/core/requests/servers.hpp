#pragma once
// Server and server-member requests: the user's servers, creating, deleting, leaving and handing
// over a server, members and their standing, kicks and bans, invites and join requests, and the
// server's default for encrypted calls.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// GET /servers.
platform::async::Task<common::Result<std::vector<ServerSummary>>> get_servers(const NodeApi& api,
                                                                              std::string_view token);
// POST /servers {"channel_id", "first_channel_name" (null when not given), "name", "server_id"}:
// the client chooses both ids.
platform::async::Task<common::Result<void>> post_server(const NodeApi& api, std::string_view token,
                                                        common::Uuid server_id, std::string_view name,
                                                        common::Uuid channel_id,
                                                        std::optional<std::string_view> first_channel_name);
// DELETE /servers/{id}.
platform::async::Task<common::Result<void>> delete_server(const NodeApi& api, std::string_view token,
                                                          common::Uuid server_id);
// POST /servers/{id}/leave, without a body.
platform::async::Task<common::Result<void>> post_server_leave(const NodeApi& api, std::string_view token,
                                                              common::Uuid server_id);
// PUT /servers/{id}/owner {"user_id"}.
platform::async::Task<common::Result<void>> put_server_owner(const NodeApi& api, std::string_view token,
                                                             common::Uuid server_id, common::Uuid new_owner);
// PUT /servers/{id}/voice_default {"voiceEncrypted"}.
platform::async::Task<common::Result<void>> put_voice_default(const NodeApi& api, std::string_view token,
                                                              common::Uuid server_id, bool voice_encrypted);

// GET /servers/{id}/members.
platform::async::Task<common::Result<std::vector<ServerMember>>> get_server_members(const NodeApi& api,
                                                                                    std::string_view token,
                                                                                    common::Uuid server_id);
// POST /servers/{id}/members {"username"}.
platform::async::Task<common::Result<void>> post_server_member(const NodeApi& api, std::string_view token,
                                                               common::Uuid server_id, std::string_view username);
// GET /servers/{id}/my_role: the caller's standing; none when "authority" is null or absent.
platform::async::Task<common::Result<std::optional<MemberAuthority>>> get_server_my_role(const NodeApi& api,
                                                                                         std::string_view token,
                                                                                         common::Uuid server_id);
// GET /servers/{id}/members/{user}/role: that member's standing, or none.
platform::async::Task<common::Result<std::optional<MemberAuthority>>> get_server_member_role(const NodeApi& api,
                                                                                             std::string_view token,
                                                                                             common::Uuid server_id,
                                                                                             common::Uuid user_id);
// PATCH /servers/{id}/members/{user}/role {"role_id"}.
platform::async::Task<common::Result<void>> patch_server_member_role(const NodeApi& api, std::string_view token,
                                                                     common::Uuid server_id, common::Uuid user_id,
                                                                     common::Uuid role_id);

// How a member leaves a server against their will: a kick, or a ban without end or for a
// number of seconds.
struct Kick {};
struct Ban {
  std::optional<std::int64_t> seconds;
};
using ServerRemoval = std::variant<Kick, Ban>;

// DELETE /servers/{id}/members/{user}, with "?ban=true" and "&ban_duration_secs=…" for a ban.
platform::async::Task<common::Result<void>> delete_server_member(const NodeApi& api, std::string_view token,
                                                                 common::Uuid server_id, common::Uuid user_id,
                                                                 ServerRemoval removal);

// GET /servers/{id}/invites.
platform::async::Task<common::Result<std::vector<ServerInviteInfo>>> get_server_invites(const NodeApi& api,
                                                                                        std::string_view token,
                                                                                        common::Uuid server_id);
// POST /servers/{id}/invites {"expires_at", "max_uses"} (null when not given): the new invite's id.
platform::async::Task<common::Result<common::Uuid>> post_server_invite(const NodeApi& api, std::string_view token,
                                                                       common::Uuid server_id,
                                                                       std::optional<std::string_view> expires_at,
                                                                       std::optional<std::int32_t> max_uses);
// DELETE /servers/invites/{invite}.
platform::async::Task<common::Result<void>> delete_server_invite(const NodeApi& api, std::string_view token,
                                                                 common::Uuid invite_id);
// POST /servers/invites/{invite}/request, without a body.
platform::async::Task<common::Result<void>> post_server_invite_request(const NodeApi& api, std::string_view token,
                                                                       common::Uuid invite_id);

// GET /servers/{id}/join_requests.
platform::async::Task<common::Result<std::vector<ServerJoinRequest>>> get_server_join_requests(const NodeApi& api,
                                                                                               std::string_view token,
                                                                                               common::Uuid server_id);
// DELETE /servers/{id}/join_requests/{request}.
platform::async::Task<common::Result<void>> delete_server_join_request(const NodeApi& api, std::string_view token,
                                                                       common::Uuid server_id, std::int64_t request_id);

}  // namespace tirna::core

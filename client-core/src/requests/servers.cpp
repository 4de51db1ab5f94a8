/*
 * Builds the requests for a server's whole life: listing, creating, leaving, deleting and handing
 * it over, and managing its members, their roles, invites and join requests. Each request fills in
 * one Call and gives it to a shared sender: send_unit where success carries no value, send_read
 * where a reply is parsed, send_read_created for a new invite. No state is kept between calls, and
 * ranks are not checked here, so any such check belongs to the caller or the node.
 */
#include "tirna/core/requests/servers.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// Common stem for requests about one member. Callers append to it, /role in the role calls and the
// removal query in delete_server_member, so it must not carry a query itself.
std::string member_url(const NodeApi& api, const common::Uuid& server_id, const common::Uuid& user_id) {
  return server_url(api, server_id) + "/members/" + segment(user_id);
}

// Turns the kind of removal into a query string. Anything but a Ban gives empty text, so the
// DELETE goes out bare. A Ban without a duration gives ?ban=true, and one of 3600 seconds gives
// ?ban=true&ban_duration_secs=3600.
std::string removal_query(const ServerRemoval& removal) {
  const auto* ban = std::get_if<Ban>(&removal);
  if (ban == nullptr) return {};
  std::string text = "?ban=true";
  // Tests that a duration is present, not that it is above zero: a duration of 0 is still sent as
  // 0 and does not turn into a ban without a duration.
  if (ban->seconds) text += "&ban_duration_secs=" + segment(*ban->seconds);
  return text;
}

using AuthorityReader = common::Result<AuthorityResp> (*)(common::json::Input);

// Serves both role lookups, whose replies have the same shape but need different readers. The call
// is taken by value so the coroutine owns the temporary its callers pass. An empty result is a
// success whose reply named no authority, so callers must handle it apart from errors.
Task<common::Result<std::optional<MemberAuthority>>> authority(const NodeApi& api, Call call, AuthorityReader read) {
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read));
  co_return std::move(reply.authority);
}

}  // namespace

Task<common::Result<std::vector<ServerSummary>>> get_servers(const NodeApi& api, std::string_view token) {
  return send_read(api, {.url = api.base + "/servers", .token = token}, read_server_summaries);
}

// The caller chooses both server_id and channel_id, and success returns nothing, so it must keep
// the ids it passed in to use the server afterwards.
Task<common::Result<void>> post_server(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                       std::string_view name, common::Uuid channel_id,
                                       std::optional<std::string_view> first_channel_name) {
  // The first_channel_name key is sent even when no name is given; or_null supplies the value in
  // that case.
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/servers",
                         .token = token,
                         .json = Json{{"channel_id", channel_id.to_string()},
                                      {"first_channel_name", or_null(first_channel_name)},
                                      {"name", name},
                                      {"server_id", server_id.to_string()}}});
}

Task<common::Result<void>> delete_server(const NodeApi& api, std::string_view token, common::Uuid server_id) {
  return send_unit(api, {.method = http::Method::del, .url = server_url(api, server_id), .token = token});
}

// The path names no user, so it is the token's owner who leaves. Taking out someone else goes
// through delete_server_member, which needs their id.
Task<common::Result<void>> post_server_leave(const NodeApi& api, std::string_view token, common::Uuid server_id) {
  return send_unit(api, {.method = http::Method::post, .url = server_url(api, server_id) + "/leave", .token = token});
}

Task<common::Result<void>> put_server_owner(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                            common::Uuid new_owner) {
  return send_unit(api, {.method = http::Method::put,
                         .url = server_url(api, server_id) + "/owner",
                         .token = token,
                         .json = Json{{"user_id", new_owner.to_string()}}});
}

Task<common::Result<void>> put_voice_default(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                             bool voice_encrypted) {
  // This key is in camel case, unlike the snake_case keys of the other bodies here. It is part of
  // the wire format, so changing it to match the rest would change what the node receives.
  return send_unit(api, {.method = http::Method::put,
                         .url = server_url(api, server_id) + "/voice_default",
                         .token = token,
                         .json = Json{{"voiceEncrypted", voice_encrypted}}});
}

Task<common::Result<std::vector<ServerMember>>> get_server_members(const NodeApi& api, std::string_view token,
                                                                   common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/members", .token = token}, read_server_members);
}

// Adding goes by username, while the role and removal calls below take a user id.
Task<common::Result<void>> post_server_member(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                              std::string_view username) {
  return send_unit(api, {.method = http::Method::post,
                         .url = server_url(api, server_id) + "/members",
                         .token = token,
                         .json = Json{{"username", username}}});
}

// Asks about the token's owner, so no user id is needed. The reply has its own reader and is not
// interchangeable with that of get_server_member_role.
Task<common::Result<std::optional<MemberAuthority>>> get_server_my_role(const NodeApi& api, std::string_view token,
                                                                        common::Uuid server_id) {
  return authority(api, {.url = server_url(api, server_id) + "/my_role", .token = token}, read_my_server_authority);
}

Task<common::Result<std::optional<MemberAuthority>>> get_server_member_role(const NodeApi& api, std::string_view token,
                                                                            common::Uuid server_id,
                                                                            common::Uuid user_id) {
  return authority(api, {.url = member_url(api, server_id, user_id) + "/role", .token = token}, read_member_authority);
}

// Writes to the same URL that get_server_member_role reads. Only the role's id is sent, so the
// role must exist already, for instance from post_server_role.
Task<common::Result<void>> patch_server_member_role(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                                    common::Uuid user_id, common::Uuid role_id) {
  return send_unit(api, {.method = http::Method::patch,
                         .url = member_url(api, server_id, user_id) + "/role",
                         .token = token,
                         .json = Json{{"role_id", role_id.to_string()}}});
}

Task<common::Result<void>> delete_server_member(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                                common::Uuid user_id, ServerRemoval removal) {
  // The query has to come last, since everything after its question mark would no longer count as
  // path.
  return send_unit(api, {.method = http::Method::del,
                         .url = member_url(api, server_id, user_id) + removal_query(removal),
                         .token = token});
}

Task<common::Result<std::vector<ServerInviteInfo>>> get_server_invites(const NodeApi& api, std::string_view token,
                                                                       common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/invites", .token = token}, read_server_invites);
}

// Both limits are optional and independent, and both keys are always in the body. The expiry is
// passed on as the text it came in, with no parsing or check of its format here.
Task<common::Result<common::Uuid>> post_server_invite(const NodeApi& api, std::string_view token,
                                                      common::Uuid server_id,
                                                      std::optional<std::string_view> expires_at,
                                                      std::optional<std::int32_t> max_uses) {
  Call call{.method = http::Method::post,
            .url = server_url(api, server_id) + "/invites",
            .token = token,
            .json = Json{{"expires_at", or_null(expires_at)}, {"max_uses", or_null(max_uses)}}};
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read_server_invite_id));
  // Only the id is handed back; the other invite calls need nothing more to address the invite.
  co_return reply.invite_id;
}

// Invites are addressed by their own id under /servers/invites, not under a server's URL, so
// neither this call nor the join request below needs to know the server.
Task<common::Result<void>> delete_server_invite(const NodeApi& api, std::string_view token, common::Uuid invite_id) {
  return send_unit(
      api, {.method = http::Method::del, .url = api.base + "/servers/invites/" + segment(invite_id), .token = token});
}

Task<common::Result<void>> post_server_invite_request(const NodeApi& api, std::string_view token,
                                                      common::Uuid invite_id) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/servers/invites/" + segment(invite_id) + "/request",
                         .token = token});
}

Task<common::Result<std::vector<ServerJoinRequest>>> get_server_join_requests(const NodeApi& api,
                                                                              std::string_view token,
                                                                              common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/join_requests", .token = token},
                   read_server_join_requests);
}

// Unlike the UUIDs used elsewhere in these paths, a join request has a 64-bit integer id: request
// 17 ends the path with /join_requests/17.
Task<common::Result<void>> delete_server_join_request(const NodeApi& api, std::string_view token,
                                                      common::Uuid server_id, std::int64_t request_id) {
  return send_unit(api, {.method = http::Method::del,
                         .url = server_url(api, server_id) + "/join_requests/" + segment(request_id),
                         .token = token});
}

}  // namespace tirna::core

/*
 * Creates conversations and manages their members, roles, invites and join requests over the REST
 * API. Simple requests return the Task of send_unit or send_read at once, with the Call already
 * owning its data. Functions that reshape a reply are coroutines that await the record first and
 * then move the wanted part out of it. Conversation and user ids are path segments, while
 * usernames, roles and invite options travel in JSON bodies.
 */
#include "tirna/core/requests/conversations.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/wire/messages.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// Gives the URL of one member; the role requests append "/role" to it, and the removal uses it as
// it stands.
std::string member_url(const NodeApi& api, const common::Uuid& conversation_id, const common::Uuid& user_id) {
  return conversation_url(api, conversation_id) + "/members/" + segment(user_id);
}

}  // namespace

// The caller chooses the conversation's id, so nothing has to be read from the reply. With no
// usernames the body still holds "member_usernames" as an empty array, not null, because
// text_array starts from an explicit array.
Task<common::Result<void>> post_conversation(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                             std::span<const std::string> member_usernames, bool voice_encrypted) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/conversations",
                         .token = token,
                         .json = Json{{"conversation_id", conversation_id.to_string()},
                                      {"member_usernames", text_array(member_usernames)},
                                      {"voice_encrypted", voice_encrypted}}});
}

Task<common::Result<std::vector<common::Uuid>>> get_my_conversations(const NodeApi& api, std::string_view token) {
  return send_read(api, {.url = api.base + "/conversations/mine", .token = token}, read_id_list);
}

// A missing role is a successful, empty result here, whereas get_conversation_member_role turns it
// into an error.
Task<common::Result<std::optional<std::string>>> get_conversation_my_role(const NodeApi& api, std::string_view token,
                                                                          common::Uuid conversation_id) {
  Call call{.url = conversation_url(api, conversation_id) + "/my_role", .token = token};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_my_role));
  co_return std::move(reply.role);
}

Task<common::Result<std::vector<MemberWithRole>>> get_conversation_members(const NodeApi& api, std::string_view token,
                                                                           common::Uuid conversation_id) {
  return send_read(api, {.url = conversation_url(api, conversation_id) + "/members", .token = token},
                   read_members_with_roles);
}

// Builds on get_conversation_members and keeps only the id and username of each member, in the
// order of the reply. An error of that request is passed on, and an empty member list gives an
// empty result.
Task<common::Result<std::vector<std::pair<common::Uuid, std::string>>>> get_member_list(const NodeApi& api,
                                                                                        std::string_view token,
                                                                                        common::Uuid conversation_id) {
  TIRNA_CO_TRY(auto members, co_await get_conversation_members(api, token, conversation_id));
  std::vector<std::pair<common::Uuid, std::string>> names;
  names.reserve(members.size());
  // The loop variable is a non-const reference so that each username can be moved out; members is
  // not used again afterwards.
  for (auto& member : members) names.emplace_back(member.user_id, std::move(member.username));
  co_return names;
}

Task<common::Result<void>> post_conversation_member(const NodeApi& api, std::string_view token,
                                                    common::Uuid conversation_id, std::string_view username) {
  return send_unit(api, {.method = http::Method::post,
                         .url = conversation_url(api, conversation_id) + "/members",
                         .token = token,
                         .json = Json{{"username", username}}});
}

Task<common::Result<std::string>> get_conversation_member_role(const NodeApi& api, std::string_view token,
                                                               common::Uuid conversation_id, common::Uuid user_id) {
  Call call{.url = member_url(api, conversation_id, user_id) + "/role", .token = token};
  // Copied before the call is moved away, because the error for a missing role below still has to
  // name the URL. The copy that send_read makes for its own errors is out of reach here.
  const std::string url = call.url;
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_member_role));
  // The reader accepts a reply without a role, but this function promises a string. The gap is
  // reported through decoding_error, so it has the same form as a reply that could not be read at
  // all.
  if (!reply.role) co_return std::unexpected(decoding_error(url, common::Error("the reply names no role")));
  co_return *std::move(reply.role);
}

Task<common::Result<void>> delete_conversation_member(const NodeApi& api, std::string_view token,
                                                      common::Uuid conversation_id, common::Uuid user_id) {
  return send_unit(api,
                   {.method = http::Method::del, .url = member_url(api, conversation_id, user_id), .token = token});
}

Task<common::Result<void>> patch_conversation_member_role(const NodeApi& api, std::string_view token,
                                                          common::Uuid conversation_id, common::Uuid user_id,
                                                          std::string_view role) {
  return send_unit(api, {.method = http::Method::patch,
                         .url = member_url(api, conversation_id, user_id) + "/role",
                         .token = token,
                         .json = Json{{"role", role}}});
}

// Both options may be absent, and their keys are then sent as null instead of being left out: no
// expiry and 5 uses give {"expires_at":null,"max_uses":5}.
Task<common::Result<common::Uuid>> post_conversation_invite(const NodeApi& api, std::string_view token,
                                                            common::Uuid conversation_id,
                                                            std::optional<std::string_view> expires_at,
                                                            std::optional<std::int32_t> max_uses) {
  Call call{.method = http::Method::post,
            .url = conversation_url(api, conversation_id) + "/invites",
            .token = token,
            .json = Json{{"expires_at", or_null(expires_at)}, {"max_uses", or_null(max_uses)}}};
  // Uses send_read_created so that a 2xx reply without a readable id gives an error carrying
  // AcceptedWithoutId. A caller can then tell an invite the node accepted from one it refused.
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read_conversation_invite_id));
  co_return reply.invite_id;
}

// The invite id alone addresses the request: the path holds no conversation id, and no body is
// sent.
Task<common::Result<void>> post_conversation_invite_request(const NodeApi& api, std::string_view token,
                                                            common::Uuid invite_id) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/conversations/invites/" + segment(invite_id) + "/request",
                         .token = token});
}

Task<common::Result<std::vector<JoinRequest>>> get_conversation_join_requests(const NodeApi& api,
                                                                              std::string_view token,
                                                                              common::Uuid conversation_id) {
  return send_read(api, {.url = conversation_url(api, conversation_id) + "/join_requests", .token = token},
                   read_join_requests);
}

// The request id is a number, not a UUID, so it goes through the integer overload of segment and
// appears in decimal.
Task<common::Result<void>> delete_conversation_join_request(const NodeApi& api, std::string_view token,
                                                            common::Uuid conversation_id, std::int64_t request_id) {
  return send_unit(api, {.method = http::Method::del,
                         .url = conversation_url(api, conversation_id) + "/join_requests/" + segment(request_id),
                         .token = token});
}

// The query is joined by hand with segment instead of query. For a UUID both give the same text,
// as it holds only hexadecimal digits and hyphens, which neither encoding changes.
Task<common::Result<MassMentionCheck>> get_mass_mention(const NodeApi& api, std::string_view token,
                                                        common::Uuid conversation_id, common::Uuid sender) {
  return send_read(
      api, {.url = conversation_url(api, conversation_id) + "/mass_mention?sender=" + segment(sender), .token = token},
      read_mass_mention_check);
}

Task<common::Result<std::vector<std::int64_t>>> get_moderated_deletes(const NodeApi& api, std::string_view token,
                                                                      common::Uuid conversation_id) {
  return send_read(api, {.url = conversation_url(api, conversation_id) + "/moderated_deletes", .token = token},
                   read_moderated_deletes);
}

}  // namespace tirna::core

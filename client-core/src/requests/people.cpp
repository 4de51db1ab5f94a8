/*
 * Covers the calls about other people: blocking, display names, and who is typing or present in a
 * conversation. Two small helpers, display_name and user_ids, send a call and unwrap the one field
 * the caller wants, while the remaining calls go straight to send_unit or send_read. Nothing is
 * cached, so each call asks the node again.
 */
#include "tirna/core/requests/people.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

using NameReader = common::Result<DisplayNameResp> (*)(common::json::Input);
using UsersReader = common::Result<UserIdsResp> (*)(common::json::Input);

// The lookup and the change of a name share this path but bring their own reader. An empty
// optional means the reply held no display name, which is a success and not an error.
Task<common::Result<std::optional<std::string>>> display_name(const NodeApi& api, Call call, NameReader read) {
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read));
  // The move is needed because a member of a local is not moved implicitly on return; without it
  // the string would be copied.
  co_return std::move(reply.display_name);
}

// Typing and presence replies both end up as a plain list of user ids, so only the URL and the
// reader differ between the two callers.
Task<common::Result<std::vector<common::Uuid>>> user_ids(const NodeApi& api, Call call, UsersReader read) {
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read));
  co_return std::move(reply.user_ids);
}

}  // namespace

// Blocking goes by username but delete_block goes by user id, so a caller that knows only the name
// must find the id before it can unblock.
Task<common::Result<void>> post_block(const NodeApi& api, std::string_view token, std::string_view username) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/blocks",
                         .token = token,
                         .json = Json{{"username", username}}});
}

Task<common::Result<std::vector<BlockedUser>>> get_blocks(const NodeApi& api, std::string_view token) {
  return send_read(api, {.url = api.base + "/blocks", .token = token}, read_blocked_users);
}

Task<common::Result<void>> delete_block(const NodeApi& api, std::string_view token, common::Uuid user_id) {
  return send_unit(api, {.method = http::Method::del, .url = api.base + "/blocks/" + segment(user_id), .token = token});
}

Task<common::Result<std::optional<std::string>>> get_user_display_name(const NodeApi& api, std::string_view token,
                                                                       common::Uuid user_id) {
  return display_name(api, {.url = api.base + "/users/" + segment(user_id) + "/display_name", .token = token},
                      read_display_name);
}

// A lookup sent as POST, with the names in the body instead of the URL. The body is built during
// this call, not later when the task runs.
Task<common::Result<DisplayNames>> post_display_names(const NodeApi& api, std::string_view token,
                                                      std::span<const std::string> usernames) {
  return send_read(api,
                   {.method = http::Method::post,
                    .url = api.base + "/users/display_names",
                    .token = token,
                    .json = Json{{"usernames", text_array(usernames)}}},
                   read_display_names);
}

// The name returned is the one in the node's reply, not an echo of the argument, so callers should
// show the result.
Task<common::Result<std::optional<std::string>>> put_display_name(const NodeApi& api, std::string_view token,
                                                                  std::string_view display_name_text) {
  return display_name(api,
                      {.method = http::Method::put,
                       .url = api.base + "/users/display_name",
                       .token = token,
                       .json = Json{{"display_name", display_name_text}}},
                      read_set_display_name);
}

// Carries no body: the token and the conversation in the path say all there is. get_typing reads
// from the same path, with only the method telling them apart.
Task<common::Result<void>> post_typing(const NodeApi& api, std::string_view token, common::Uuid conversation_id) {
  return send_unit(
      api, {.method = http::Method::post, .url = conversation_url(api, conversation_id) + "/typing", .token = token});
}

Task<common::Result<std::vector<common::Uuid>>> get_typing(const NodeApi& api, std::string_view token,
                                                           common::Uuid conversation_id) {
  return user_ids(api, {.url = conversation_url(api, conversation_id) + "/typing", .token = token}, read_typing_users);
}

Task<common::Result<std::vector<common::Uuid>>> get_presence(const NodeApi& api, std::string_view token,
                                                             common::Uuid conversation_id) {
  return user_ids(api, {.url = conversation_url(api, conversation_id) + "/presence", .token = token},
                  read_presence_users);
}

}  // namespace tirna::core

/*
 * Turns operations on a server's channels, channel members, messages, categories, emojis and
 * stickers into REST requests. Functions that only need to know about success pass a Call to
 * send_unit; the reads pass it to send_read with the reader for the expected record. None of the
 * functions is a coroutine itself, so the URL, the token and the body texts are copied into the
 * Call before the Task is returned. The NodeApi is handed on by reference and has to outlive that
 * Task.
 */
#include "tirna/core/requests/channels.hpp"

#include "frame.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// Gives "{base}/servers/{server_id}/channels/{channel_id}" without a trailing slash, so a caller
// appends a suffix that starts with one.
std::string channel_url(const NodeApi& api, const common::Uuid& server_id, const common::Uuid& channel_id) {
  return server_url(api, server_id) + "/channels/" + segment(channel_id);
}

}  // namespace

Task<common::Result<std::vector<Channel>>> get_server_channels(const NodeApi& api, std::string_view token,
                                                               common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/channels", .token = token}, read_channels);
}

// The caller chooses the channel's id and sends it in the body, which is why success carries no
// value back. A name that is not valid UTF-8 makes the Task fail before anything is sent.
Task<common::Result<void>> post_channel(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                        common::Uuid channel_id, bool is_private, std::string_view name,
                                        bool voice_encrypted) {
  return send_unit(api, {.method = http::Method::post,
                         .url = server_url(api, server_id) + "/channels",
                         .token = token,
                         .json = Json{{"channel_id", channel_id.to_string()},
                                      {"is_private", is_private},
                                      {"name", name},
                                      {"voice_encrypted", voice_encrypted}}});
}

// The number of seconds goes out as given; no range is tested on this side.
Task<common::Result<void>> put_slow_mode(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                         common::Uuid channel_id, std::int32_t seconds) {
  return send_unit(api, {.method = http::Method::put,
                         .url = channel_url(api, server_id, channel_id) + "/slow_mode",
                         .token = token,
                         .json = Json{{"seconds", seconds}}});
}

// Adding names the member by username in the JSON body, while delete_channel_member names the user
// by id in the path.
Task<common::Result<void>> post_channel_member(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                               common::Uuid channel_id, std::string_view username) {
  return send_unit(api, {.method = http::Method::post,
                         .url = channel_url(api, server_id, channel_id) + "/members",
                         .token = token,
                         .json = Json{{"username", username}}});
}

Task<common::Result<void>> delete_channel_member(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                                 common::Uuid channel_id, common::Uuid user_id) {
  return send_unit(api, {.method = http::Method::del,
                         .url = channel_url(api, server_id, channel_id) + "/members/" + segment(user_id),
                         .token = token});
}

// The message id becomes a decimal path segment: 42 gives a URL that ends in "/messages/42".
Task<common::Result<void>> delete_channel_message(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                                  common::Uuid channel_id, std::int64_t message_id) {
  return send_unit(api, {.method = http::Method::del,
                         .url = channel_url(api, server_id, channel_id) + "/messages/" + segment(message_id),
                         .token = token});
}

Task<common::Result<std::vector<Category>>> get_server_categories(const NodeApi& api, std::string_view token,
                                                                  common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/categories", .token = token}, read_categories);
}

Task<common::Result<std::vector<ServerEmoji>>> get_server_emojis(const NodeApi& api, std::string_view token,
                                                                 common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/emojis", .token = token}, read_server_emojis);
}

// Uses the emoji reader on purpose of the shared ServerEmoji record, so a change to
// read_server_emojis affects both lists.
Task<common::Result<std::vector<ServerEmoji>>> get_server_stickers(const NodeApi& api, std::string_view token,
                                                                   common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/stickers", .token = token}, read_server_emojis);
}

}  // namespace tirna::core

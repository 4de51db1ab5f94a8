/*
 * Reads and writes state that the node keeps for conversations, such as voice encryption, the
 * pinned message and notification levels. Writes build a Call and return send_unit's Task
 * directly. Reads that want a single field are coroutines: they await the decoded record, end
 * early on an error and otherwise return just that field.
 */
#include "tirna/core/requests/conversation_state.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/wire/messages.hpp"

namespace tirna::core {

using namespace request_frame;

// A POST without a body that still goes through send_read, because the result is in the reply;
// send_unit would discard it.
Task<common::Result<MediaToken>> post_media_token(const NodeApi& api, std::string_view token,
                                                  common::Uuid conversation_id) {
  return send_read(
      api,
      {.method = http::Method::post, .url = conversation_url(api, conversation_id) + "/media_token", .token = token},
      read_media_token);
}

Task<common::Result<bool>> get_voice_encrypted(const NodeApi& api, std::string_view token,
                                               common::Uuid conversation_id) {
  Call call{.url = conversation_url(api, conversation_id) + "/voice_encrypted", .token = token};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_voice_encrypted));
  co_return reply.voice_encrypted;
}

// The body key is camel case while the path segment is snake case, so the two spellings are not
// interchangeable.
Task<common::Result<void>> put_voice_encrypted(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                               bool on) {
  return send_unit(api, {.method = http::Method::put,
                         .url = conversation_url(api, conversation_id) + "/voice_encrypted",
                         .token = token,
                         .json = Json{{"voiceEncrypted", on}}});
}

// There are three outcomes: an error, nullopt when the node answers 404, and a list. An empty list
// is a reply that was read and named no conversations, so callers must not treat it like nullopt.
Task<common::Result<std::optional<std::vector<common::Uuid>>>> get_voice_unencrypted_conversations(
    const NodeApi& api, std::string_view token) {
  Call call{.url = api.base + "/voice_unencrypted_conversations", .token = token, .none_on = 404};
  TIRNA_CO_TRY(auto reply, co_await send_read_optional(api, std::move(call), read_voice_unencrypted_conversations));
  // Has to come before the dereference below, since a 404 leaves no record to take the ids from.
  if (!reply) co_return std::nullopt;
  co_return std::move(reply->conversation_ids);
}

// No none_on is set, so a 404 goes through check_status like other statuses. An empty result
// therefore comes only from a reply that was read and holds no message id.
Task<common::Result<std::optional<std::int64_t>>> get_pinned_message(const NodeApi& api, std::string_view token,
                                                                     common::Uuid conversation_id) {
  Call call{.url = conversation_url(api, conversation_id) + "/pinned_message", .token = token};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_pinned_message));
  co_return reply.message_id;
}

Task<common::Result<void>> put_pinned_message(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                              std::int64_t message_id) {
  return send_unit(api, {.method = http::Method::put,
                         .url = conversation_url(api, conversation_id) + "/pinned_message",
                         .token = token,
                         .json = Json{{"message_id", message_id}}});
}

Task<common::Result<void>> delete_pinned_message(const NodeApi& api, std::string_view token,
                                                 common::Uuid conversation_id) {
  return send_unit(
      api,
      {.method = http::Method::del, .url = conversation_url(api, conversation_id) + "/pinned_message", .token = token});
}

// The URL starts at the API base and names no conversation, unlike the write in
// put_conversation_notifications, which sets the level of one conversation.
Task<common::Result<std::vector<NotificationLevelRow>>> get_notification_levels(const NodeApi& api,
                                                                                std::string_view token) {
  return send_read(api, {.url = api.base + "/notification_levels", .token = token}, read_notification_levels);
}

// The level is sent as the caller's text and is not compared with a list of known levels here.
Task<common::Result<void>> put_conversation_notifications(const NodeApi& api, std::string_view token,
                                                          common::Uuid conversation_id, std::string_view level) {
  return send_unit(api, {.method = http::Method::put,
                         .url = conversation_url(api, conversation_id) + "/notifications",
                         .token = token,
                         .json = Json{{"level", level}}});
}

}  // namespace tirna::core

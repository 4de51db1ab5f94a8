/*
 * Fetches a conversation's messages and posts new ones, both ordinary messages and commits, at the
 * same URL. Posting runs through post_to_messages, which sends the call and reduces the reply to
 * the new message's id. Fetching downloads the whole body under a size limit, parses it and then
 * decodes each ciphertext from base64. Nothing here encrypts or decrypts; callers hand in and
 * receive ciphertext.
 */
#include "tirna/core/requests/messages.hpp"

#include "frame.hpp"
#include "tirna/common/mention.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/messages.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

std::string messages_url(const NodeApi& api, const common::Uuid& conversation_id) {
  return conversation_url(api, conversation_id) + "/messages";
}

using IdReader = common::Result<MessageIdResp> (*)(common::json::Input);

// The call is taken by value so the coroutine owns it, since both posters pass a temporary. The
// reader is a parameter because the two posters parse their replies with different functions.
Task<common::Result<std::int64_t>> post_to_messages(const NodeApi& api, Call call, IdReader read) {
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read));
  co_return reply.id;
}

}  // namespace

Task<common::Result<std::vector<FetchedMessage>>> get_messages(const NodeApi& api, std::string_view token,
                                                               common::Uuid conversation_id, std::int64_t since,
                                                               DownloadLimits limits) {
  Call call{.url = messages_url(api, conversation_id) + query("since", std::to_string(since)), .token = token};
  // Copied before the call is moved into download, because read_reply still needs the URL
  // afterwards.
  const std::string url = call.url;
  // Fills in a default only where the caller set no body limit; a limit the caller chose is kept.
  if (!limits.body) limits.body = kMessageListLimit;
  TIRNA_CO_TRY(auto body, co_await download(api, std::move(call), limits));
  TIRNA_CO_TRY(auto raw, read_reply(url, *body, read_raw_messages));
  std::vector<FetchedMessage> messages;
  messages.reserve(raw.size());
  for (auto& message : raw) {
    // One ciphertext that does not decode fails the whole fetch, so a caller never gets a list
    // with a message silently left out.
    TIRNA_CO_TRY(auto ciphertext, from_b64(message.ciphertext));
    messages.push_back({message.id, message.sender_user_id, std::move(ciphertext), std::move(message.created_at)});
  }
  co_return messages;
}

// Has to see the plaintext, so it must run before encryption. A mention of everyone counts only in
// a chat message: for other content the && stops early and both flags are false.
MessagePostFlags message_post_flags(std::string_view plaintext) {
  const bool push = crypto::is_chat_message(plaintext);
  return {push, push && common::mentions_everyone(plaintext)};
}

Task<common::Result<std::int64_t>> post_message(const NodeApi& api, std::string_view token,
                                                common::Uuid conversation_id, common::ByteView ciphertext,
                                                MessagePostFlags flags, UploadLimit limit) {
  return post_to_messages(api,
                          {.method = http::Method::post,
                           .url = messages_url(api, conversation_id),
                           .token = token,
                           .json = message_post_body(ciphertext, flags.push, flags.mention_everyone),
                           .limit = limit.of(ciphertext.size()),
                           .creates = true},
                          read_message_id);
}

Task<common::Result<std::int64_t>> post_commit(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                               common::ByteView commit, std::uint64_t epoch, UploadLimit limit) {
  // The body is built here rather than by message_post_body because it also carries the epoch, and
  // push is fixed to false, so a commit never asks for a notification.
  return post_to_messages(api,
                          {.method = http::Method::post,
                           .url = messages_url(api, conversation_id),
                           .token = token,
                           .json = Json{{"ciphertext", to_b64(commit)}, {"commit_epoch", epoch}, {"push", false}},
                           .limit = limit.of(commit.size()),
                           .creates = true},
                          read_message_id_alt);
}

}  // namespace tirna::core

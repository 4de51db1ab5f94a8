/*
 * Exchanges a group's welcomes and published group info with the node. Binary values cross the
 * JSON boundary as base64: the writers encode them with to_b64, and the readers first decode the
 * wire record and then turn its text fields into bytes with from_b64. A reading function therefore
 * succeeds only if both stages do.
 */
#include "tirna/core/requests/group_state.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/messages.hpp"

namespace tirna::core {

using namespace request_frame;

// Marked as creating, so the HTTP client does not repeat it by itself after a lost answer, which
// could leave the recipient device with the same welcome twice. Success says only that the node
// answered with a 2xx status.
Task<common::Result<void>> post_welcome(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                        std::string_view recipient_username, common::Uuid recipient_device_id,
                                        common::ByteView welcome, common::ByteView ratchet_tree) {
  return send_unit(api, {.method = http::Method::post,
                         .url = conversation_url(api, conversation_id) + "/welcome",
                         .token = token,
                         .json = Json{{"ratchet_tree_bytes", to_b64(ratchet_tree)},
                                      {"recipient_device_id", recipient_device_id.to_string()},
                                      {"recipient_username", recipient_username},
                                      {"welcome_bytes", to_b64(welcome)}},
                         .creates = true});
}

// The device id is sent as a query parameter. The result keeps the order of the reply.
Task<common::Result<std::vector<PendingWelcome>>> get_pending_welcomes(const NodeApi& api, std::string_view token,
                                                                       common::Uuid device_id) {
  Call call{.url = api.base + "/conversations/pending_welcomes" + query("device_id", device_id.to_string()),
            .token = token};
  TIRNA_CO_TRY(auto raw, co_await send_read(api, std::move(call), read_pending_welcomes));
  std::vector<PendingWelcome> welcomes;
  welcomes.reserve(raw.size());
  for (const auto& entry : raw) {
    // One entry with invalid base64 fails the whole call, and welcomes already decoded in this
    // loop are dropped with it.
    TIRNA_CO_TRY(auto welcome, from_b64(entry.welcome_bytes));
    TIRNA_CO_TRY(auto tree, from_b64(entry.ratchet_tree_bytes));
    welcomes.push_back({entry.id, entry.conversation_id, std::move(welcome), std::move(tree)});
  }
  co_return welcomes;
}

Task<common::Result<void>> post_pending_welcome_ack(const NodeApi& api, std::string_view token,
                                                    std::int64_t welcome_id) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/conversations/pending_welcomes/" + segment(welcome_id) + "/ack",
                         .token = token});
}

// The epoch is sent as a JSON number, not as text, and the group info as base64 beside it in the
// same body.
Task<common::Result<void>> put_group_info(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                          std::uint64_t epoch, common::ByteView group_info) {
  return send_unit(api, {.method = http::Method::put,
                         .url = conversation_url(api, conversation_id) + "/group_info",
                         .token = token,
                         .json = Json{{"epoch", epoch}, {"group_info", to_b64(group_info)}}});
}

// A 404 gives nullopt, meaning that the node has no group info to return; a bad epoch or invalid
// base64 is an error instead.
Task<common::Result<std::optional<PublishedGroupInfo>>> get_group_info(const NodeApi& api, std::string_view token,
                                                                       common::Uuid conversation_id) {
  Call call{.url = conversation_url(api, conversation_id) + "/group_info", .token = token, .none_on = 404};
  TIRNA_CO_TRY(auto reply, co_await send_read_optional(api, std::move(call), read_group_info));
  if (!reply) co_return std::nullopt;
  // Tested before the bytes are decoded: an epoch must fit an unsigned 64-bit value.
  if (reply->epoch < 0) {
    co_return common::fail("the group info's epoch " + std::to_string(reply->epoch) +
                           " is negative and cannot be an unsigned 64-bit value");
  }
  TIRNA_CO_TRY(auto group_info, from_b64(reply->group_info));
  // The cast keeps the value only because negative epochs were refused above: -1 would turn into
  // 18446744073709551615.
  co_return PublishedGroupInfo{std::move(group_info), static_cast<std::uint64_t>(reply->epoch)};
}

}  // namespace tirna::core

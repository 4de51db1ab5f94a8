/*
 * Covers both ends of a moderator's deletion. The sending side deletes the message on the node and
 * then sends a JSON notice into the channel; the deciding side asks the node for the standing of
 * sender and author and answers whether the deletion counts. The rule itself sits in may_moderate,
 * which makes no requests.
 */
#include "tirna/core/servers/moderated_deletion.hpp"

#include <nlohmann/json.hpp>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/sending.hpp"

namespace tirna::core {

using platform::async::Task;

std::string moderated_delete_payload(std::int64_t message_id) {
  // The ordered type keeps insertion order, so id 42 gives
  // {"kind":"tirna.delete.v1","message_id":42,"moderated":true}.
  nlohmann::ordered_json payload;
  payload["kind"] = "tirna.delete.v1";
  payload["message_id"] = message_id;
  payload["moderated"] = true;
  return payload.dump();
}

Task<common::Result<void>> moderate_delete_message(Session& session, const common::Uuid& server_id,
                                                   const common::Uuid& channel_id, std::int64_t message_id) {
  auto deleted = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_channel_message(api, token, server_id, channel_id, message_id);
  });
  // The node decides first: when it refuses, no notice goes out. A failure after this point
  // concerns the notice alone.
  if (!deleted) co_return deleted;
  TIRNA_CO_CHECK(co_await send_message(session, channel_id, moderated_delete_payload(message_id)));
  co_return common::Result<void>{};
}

// An unknown sender is refused. The owner or a holder of the messages permission passes even when
// the author is unknown; otherwise the author must be known, not the owner and of strictly lower
// rank: 5 over 3 passes, 3 over 3 does not.
bool may_moderate(const std::optional<MemberAuthority>& sender, const std::optional<MemberAuthority>& author) {
  if (!sender) return false;
  if (sender->is_owner || ServerPermissions::from_wire(sender->permissions).any_of(permission::messages)) return true;
  return author && !author->is_owner && sender->rank > author->rank;
}

Task<common::Result<bool>> accept_moderated_deletion(Session& session, const common::Uuid& server_id,
                                                     const common::Uuid& sender_id, const common::Uuid& author_id) {
  auto standing_of = [&](const common::Uuid& user_id) {
    return authed_request(session, [server_id, user_id](const NodeApi& api, std::string_view token) {
      return get_server_member_role(api, token, server_id, user_id);
    });
  };
  // A failed lookup ends in an error, not in false, so callers can tell "could not find out" from
  // "not allowed".
  TIRNA_CO_TRY(auto sender, co_await standing_of(sender_id));
  TIRNA_CO_TRY(auto author, co_await standing_of(author_id));
  if (may_moderate(sender, author)) co_return true;
  common::write_diagnostic("[moderation] удаление модератором от " + sender_id.to_string() +
                           " проигнорировано: нет права на сообщения и ранг не выше автора " + author_id.to_string());
  co_return false;
}

}  // namespace tirna::core

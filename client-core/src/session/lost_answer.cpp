/*
 * Finds out whether a post whose answer never came still reached the node, by looking for its
 * ciphertext among the conversation's messages fetched with since.
 */
#include "tirna/core/session/lost_answer.hpp"

#include <algorithm>

#include "tirna/common/try.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

// An HTTP error means that the node answered; any other error leaves the outcome open.
bool answer_may_be_lost(const common::Error& error) { return http_error_of(error) == nullptr; }

platform::async::Task<common::Result<std::optional<std::int64_t>>> find_posted(Session& session,
                                                                             const common::Uuid& conversation_id,
                                                                             std::int64_t since,
                                                                             common::ByteView posted) {
  TIRNA_CO_TRY(auto messages, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_messages(api, token, conversation_id, since);
               }));
  // The sender must match as well as the bytes, and the first match supplies the id.
  const auto found = std::ranges::find_if(messages, [&](const FetchedMessage& message) {
    return message.sender_user_id == session.user_id() && std::ranges::equal(message.ciphertext, posted);
  });
  // No match is a success without an id; a failed fetch is an error instead.
  if (found == messages.end()) co_return std::optional<std::int64_t>{};
  co_return found->id;
}

}  // namespace tirna::core

/*
 * Answers the session's questions about people and loads a conversation's history. Requests to the
 * node go through authed_request, while conversations and history come from the session's store.
 * The set of blocked ids is cached in the session: blocked_users refreshes it from the node, and
 * blocked_user_ids reads it and asks the node just when it is unset.
 */
#include "tirna/core/session/people.hpp"

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using common::Result;
using platform::async::Task;

Task<Result<std::vector<BlockedUser>>> blocked_users(Session& session) {
  auto listed =
      co_await authed_request(session, [](const NodeApi& api, std::string_view token) { return get_blocks(api, token); });
  if (!listed) co_return std::unexpected(std::move(listed).error());
  std::unordered_set<common::Uuid> ids;
  for (const auto& blocked : *listed) ids.insert(blocked.user_id);
  // Replaced as a whole and after a successful answer, so a failed request leaves the earlier set
  // in place.
  session.blocked_ids_cache().with([&](auto& cache) { cache = std::move(ids); });
  co_return listed;
}

// A failure is logged and yields an empty set, so the caller goes on as if nobody were blocked.
// The failure is not cached, and the next call asks again.
Task<std::unordered_set<common::Uuid>> blocked_user_ids(Session& session) {
  auto cached = session.blocked_ids_cache().with([](const auto& cache) { return cache; });
  if (cached) co_return std::move(*cached);
  auto listed = co_await blocked_users(session);
  std::unordered_set<common::Uuid> ids;
  if (!listed) {
    common::write_diagnostic("[blocks] не смог получить список заблокированных: " + listed.error().chain_text());
    co_return ids;
  }
  for (const auto& blocked : *listed) ids.insert(blocked.user_id);
  co_return ids;
}

Task<Result<std::optional<std::string>>> display_name_of(Session& session, const common::Uuid& user_id) {
  // Capturing user_id by reference works because this coroutine stays suspended, with its frame
  // alive, until the request has finished.
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return get_user_display_name(api, token, user_id);
  });
}

Task<Result<std::optional<std::string>>> dnd(Session& session) {
  co_return co_await authed_request(session,
                                    [](const NodeApi& api, std::string_view token) { return get_dnd(api, token); });
}

Task<Result<std::vector<StoredConversation>>> stored_conversations(Session& session) {
  co_return co_await stored_conversations(session.store());
}

Task<Result<std::vector<DecryptedMessage>>> load_history(Session& session, const common::Uuid& conversation_id) {
  const auto blocked = co_await blocked_user_ids(session);
  co_return co_await load_history(session.store(), conversation_id, session.user_id(), blocked);
}

}  // namespace tirna::core

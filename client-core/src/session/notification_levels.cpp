/*
 * Fetches the account's notification levels through an authorised call and returns them keyed by
 * conversation id.
 */
#include "tirna/core/session/notification_levels.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

platform::async::Task<common::Result<std::unordered_map<common::Uuid, std::string>>> notification_levels(
    Session& session) {
  TIRNA_CO_TRY(auto rows, co_await authed_request(session, [](const NodeApi& api, std::string_view token) {
                 return get_notification_levels(api, token);
               }));
  std::unordered_map<common::Uuid, std::string> levels;
  // A repeated conversation id overwrites the earlier level; a conversation without a row is
  // absent from the map.
  for (auto& row : rows) levels.insert_or_assign(row.conversation_id, std::move(row.level));
  co_return levels;
}

}  // namespace tirna::core

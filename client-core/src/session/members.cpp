/*
 * Fetches a conversation's members and keeps the session's display-name cache in step with the
 * answer. Usernames are pinned first, and a failure there returns before the cache is touched.
 * Display names go to the cache alone; the returned members carry id, username and role.
 */
#include "tirna/core/session/members.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/pinned_names.hpp"

namespace tirna::core {

using platform::async::Task;

Task<common::Result<std::vector<ConversationMember>>> conversation_members(Session& session,
                                                                           const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto listed, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_conversation_members(api, token, conversation_id);
               }));
  std::vector<std::pair<common::Uuid, std::string>> logins;
  logins.reserve(listed.size());
  // Usernames are copied here because the later loop moves them out of listed.
  for (const auto& member : listed) logins.emplace_back(member.user_id, member.username);
  TIRNA_CO_CHECK(co_await pin_member_names(session, logins));
  std::vector<std::pair<common::Uuid, std::optional<std::string>>> names;
  std::vector<ConversationMember> members;
  names.reserve(listed.size());
  members.reserve(listed.size());
  for (auto& member : listed) {
    names.emplace_back(member.user_id, std::move(member.display_name));
    members.push_back({member.user_id, std::move(member.username), std::move(member.role)});
  }
  cache_display_name(session, names);
  co_return members;
}

void cache_display_name(Session& session, std::span<const std::pair<common::Uuid, std::optional<std::string>>> items) {
  session.display_names().with([&](auto& cache) {
    for (const auto& [user_id, name] : items) {
      if (name) {
        cache.insert_or_assign(user_id, *name);
      } else {
        // A member without a display name loses the cached one, so a removed name does not linger.
        cache.erase(user_id);
      }
    }
  });
}

std::unordered_map<common::Uuid, std::string> display_name_cache(const Session& session) {
  // The lambda returns a copy, so the caller's map does not follow later cache changes.
  return session.display_names().with([](const auto& cache) { return cache; });
}

}  // namespace tirna::core

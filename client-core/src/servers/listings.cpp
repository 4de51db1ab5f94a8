/*
 * Fetches a server's lists from the node and reshapes them for callers. Channel infos and slow
 * modes are cut from the same channel request, and both kinds of join request go through one
 * template after a gate has passed. The member listing also changes the session: it pins login
 * names and caches display names before it returns.
 */
#include "tirna/core/servers/listings.hpp"

#include <utility>

#include "tirna/common/try.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/moderation.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/pinned_names.hpp"

namespace tirna::core {

using platform::async::Task;

namespace {

// Works for both request types because it needs only id, user_id and username; the node's order is
// kept and other fields are dropped.
template <class Request>
std::vector<JoinRequestEntry> join_request_entries(const std::vector<Request>& requests) {
  std::vector<JoinRequestEntry> entries;
  entries.reserve(requests.size());
  for (const auto& request : requests) entries.push_back({request.id, request.user_id, request.username});
  return entries;
}

// Not a coroutine: the task is returned at once, so the lambda carries its own copy of server_id
// and does not lean on the caller's object until the request runs.
Task<common::Result<std::vector<Channel>>> channels_of(Session& session, const common::Uuid& server_id) {
  return authed_request(session, [server_id](const NodeApi& api, std::string_view token) {
    return get_server_channels(api, token, server_id);
  });
}

}  // namespace

std::vector<ChannelInfo> channel_infos(const std::vector<Channel>& channels) {
  std::vector<ChannelInfo> infos;
  infos.reserve(channels.size());
  // A channel without a name gets an empty string, so the caller cannot tell a missing name from
  // an empty one.
  for (const auto& channel : channels) infos.push_back({channel.id, channel.name.value_or(""), channel.is_private});
  return infos;
}

// Holds only channels with a positive delay, so a missing key means no slow mode. Channels with 0
// and 30 seconds give a single entry of 30.
SlowModeMap slow_modes_of(const std::vector<Channel>& channels) {
  SlowModeMap slow_modes;
  for (const auto& channel : channels) {
    if (channel.slow_mode_secs > 0) slow_modes.insert_or_assign(channel.id, channel.slow_mode_secs);
  }
  return slow_modes;
}

Task<common::Result<std::vector<ServerSummary>>> list_servers(Session& session) {
  return authed_request(session, [](const NodeApi& api, std::string_view token) { return get_servers(api, token); });
}

Task<common::Result<std::vector<ServerMember>>> list_server_members(Session& session, const common::Uuid& server_id) {
  auto members = co_await authed_request(session, [server_id](const NodeApi& api, std::string_view token) {
    return get_server_members(api, token, server_id);
  });
  // A failed request goes back unchanged, before any name is pinned or cached.
  if (!members) co_return members;
  // The names shown for a server's members are held to the names pinned for their ids.
  std::vector<std::pair<common::Uuid, std::string>> logins;
  logins.reserve(members->size());
  for (const auto& member : *members) logins.emplace_back(member.user_id, member.username);
  // Must come before the return and the caching: when pinning fails, the whole listing fails with
  // that error and the caller gets none of its names. Code that looks up login names through this
  // listing, such as channel creation and member removal, depends on that.
  TIRNA_CO_CHECK(co_await pin_member_names(session, logins));
  std::vector<std::pair<common::Uuid, std::optional<std::string>>> names;
  names.reserve(members->size());
  for (const auto& member : *members) names.emplace_back(member.user_id, member.display_name);
  // Reached only after pinning succeeded, so display names from a refused listing do not get into
  // the cache.
  cache_display_name(session, names);
  co_return members;
}

Task<common::Result<std::vector<ServerRoleInfo>>> list_server_roles(Session& session, const common::Uuid& server_id) {
  return authed_request(session, [server_id](const NodeApi& api, std::string_view token) {
    return get_server_roles(api, token, server_id);
  });
}

Task<common::Result<std::vector<ChannelInfo>>> list_channels(Session& session, const common::Uuid& server_id) {
  TIRNA_CO_TRY(auto channels, co_await channels_of(session, server_id));
  co_return channel_infos(channels);
}

Task<common::Result<SlowModeMap>> slow_mode_by_channel(Session& session, const common::Uuid& server_id) {
  TIRNA_CO_TRY(auto channels, co_await channels_of(session, server_id));
  co_return slow_modes_of(channels);
}

Task<common::Result<std::vector<JoinRequestEntry>>> list_join_requests(Session& session,
                                                                      const common::Uuid& conversation_id) {
  // The gate's role value is dropped; only its success matters. An owner passes too, since rank 2
  // is above the moderator's 1, and a refused caller sends no list request.
  TIRNA_CO_CHECK(co_await require_own_role_at_least(session, conversation_id, kModeratorRole));
  TIRNA_CO_TRY(auto requests,
               co_await authed_request(session, [conversation_id](const NodeApi& api, std::string_view token) {
                 return get_conversation_join_requests(api, token, conversation_id);
               }));
  co_return join_request_entries(requests);
}

Task<common::Result<std::vector<JoinRequestEntry>>> list_server_join_requests(Session& session,
                                                                             const common::Uuid& server_id) {
  // Servers are gated by permission instead of conversation role: the owner or a holder of the
  // invite permission gets through.
  TIRNA_CO_CHECK(co_await require_own_server_permission(session, server_id, permission::invite));
  TIRNA_CO_TRY(auto requests, co_await authed_request(session, [server_id](const NodeApi& api, std::string_view token) {
                 return get_server_join_requests(api, token, server_id);
               }));
  co_return join_request_entries(requests);
}

// An absent server_id is handed to the request as it is, with no default filled in here.
Task<common::Result<std::vector<Report>>> list_reports(Session& session, std::optional<common::Uuid> server_id) {
  return authed_request(session, [server_id](const NodeApi& api, std::string_view token) {
    return get_reports(api, token, server_id);
  });
}

// Only the invite id is sent, not a server id, and success carries no value.
Task<common::Result<void>> request_server_join(Session& session, const common::Uuid& invite_id) {
  return authed_request(session, [invite_id](const NodeApi& api, std::string_view token) {
    return post_server_invite_request(api, token, invite_id);
  });
}

}  // namespace tirna::core

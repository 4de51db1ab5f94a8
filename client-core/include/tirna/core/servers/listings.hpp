#pragma once
// The session's read-only views of servers and of the moderation queues, and asking to join a
// server by invite. Every list keeps the node's order; nothing is sorted or filtered except the
// slow-mode map, which holds only channels with a slow mode.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/moderation.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// One channel of a server; its id is also its conversation id and its MLS group id.
struct ChannelInfo {
  common::Uuid id;
  std::string name;  // empty when the node sends none
  bool is_private = false;
  bool operator==(const ChannelInfo&) const = default;
};

// A request to join a conversation or a server.
struct JoinRequestEntry {
  std::int64_t id = 0;
  common::Uuid user_id;
  std::string username;
  bool operator==(const JoinRequestEntry&) const = default;
};

// Channel id to slow-mode seconds, for the channels whose slow mode is above 0.
using SlowModeMap = std::unordered_map<common::Uuid, std::int32_t>;

std::vector<ChannelInfo> channel_infos(const std::vector<Channel>& channels);
// For an id listed twice, the later positive value stands; a later 0 or negative value does not
// clear an earlier one.
SlowModeMap slow_modes_of(const std::vector<Channel>& channels);

platform::async::Task<common::Result<std::vector<ServerSummary>>> list_servers(Session& session);
// The login names are held to the pinned ones (a contradicting list fails with NamesContradicted).
// On success the display-name cache takes every member's display name, in list order (a member
// without one removes the cached name); a failure leaves the cache as it was.
platform::async::Task<common::Result<std::vector<ServerMember>>> list_server_members(Session& session,
                                                                                     const common::Uuid& server_id);
platform::async::Task<common::Result<std::vector<ServerRoleInfo>>> list_server_roles(Session& session,
                                                                                     const common::Uuid& server_id);
platform::async::Task<common::Result<std::vector<ChannelInfo>>> list_channels(Session& session,
                                                                              const common::Uuid& server_id);
platform::async::Task<common::Result<SlowModeMap>> slow_mode_by_channel(Session& session,
                                                                        const common::Uuid& server_id);
// Behind the conversation gate with "moderator".
platform::async::Task<common::Result<std::vector<JoinRequestEntry>>> list_join_requests(
    Session& session, const common::Uuid& conversation_id);
// Behind the server gate with the invite right.
platform::async::Task<common::Result<std::vector<JoinRequestEntry>>> list_server_join_requests(
    Session& session, const common::Uuid& server_id);
// A server's reports, or with no server the whole node's (the administrator's view).
platform::async::Task<common::Result<std::vector<Report>>> list_reports(Session& session,
                                                                       std::optional<common::Uuid> server_id);
// POST /servers/invites/{invite}/request; any 2xx is success, its body unread.
platform::async::Task<common::Result<void>> request_server_join(Session& session, const common::Uuid& invite_id);

}  // namespace tirna::core

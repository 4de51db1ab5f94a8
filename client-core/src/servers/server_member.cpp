#include "tirna/core/servers/server_member.hpp"

#include <algorithm>

#include "tirna/common/try.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;

// Whether the channel's group holds a device of the user already: an earlier run's commit went
// through, but the node refused the channel membership after it.
bool group_holds_user(Session& session, const MlsHeld& held, const common::Uuid& channel_id, std::string_view username) {
  auto group = crypto::mls::load_group(session.mls(held), channel_id.octets());
  return group && !crypto::mls::member_leaf_indices(*group, username, session.server_name()).empty();
}

// One public channel: nothing when it lists the user already; else the user's devices join its
// group (unless an earlier run left them there) and the node records the channel membership.
Task<common::Result<void>> add_to_channel(Session& session, const MlsHeld& held, std::string_view username,
                                          const common::Uuid& server_id, const ChannelInfo& channel) {
  TIRNA_CO_TRY(auto members, co_await conversation_member_usernames(session, channel.id));
  if (std::ranges::any_of(members, [&](const auto& m) { return m.second == username; }))
    co_return common::Result<void>{};
  if (!group_holds_user(session, held, channel.id, username)) {
    TIRNA_CO_CHECK(co_await add_user_devices(session, held, channel.id, username));
  }
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_channel_member(api, token, server_id, channel.id, username);
  });
}

}  // namespace

Task<common::Result<void>> add_server_member(Session& session, std::string_view username,
                                             const common::Uuid& server_id) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  if (auto allowed = co_await require_own_server_permission(session, server_id, permission::invite); !allowed) {
    co_return std::unexpected(std::move(allowed).error());
  }
  TIRNA_CO_TRY(auto channels, co_await list_channels(session, server_id));
  for (const ChannelInfo& channel : channels) {
    if (channel.is_private) continue;
    TIRNA_CO_CHECK(co_await add_to_channel(session, held, username, server_id, channel));
  }
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_server_member(api, token, server_id, username);
  });
}

}  // namespace tirna::core

/*
 * Removes a member from a server's channels one by one and then from the server itself. Under the
 * MLS lock it first settles that the caller may do this and finds the target's login name, then
 * has each channel drop the target's devices from its group and the target from its member list on
 * the node. Server membership goes last, so after a run that stopped halfway the target can still
 * be found, and a repeated run passes over the channels already finished.
 */
#include "tirna/core/servers/server_removal.hpp"

#include <algorithm>
#include <string>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/rank_rules.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {

using platform::async::Task;

namespace {

// When the channel lists the target, the target's leaves leave its group and then the target leaves
// the channel on the node; a channel that does not list the target is left as it is.
Task<common::Result<void>> remove_from_channel(Session& session, const MlsHeld& held, const common::Uuid& server_id,
                                               const ChannelInfo& channel, const common::Uuid& user_id,
                                               const std::string& username) {
  // Without the group's state this device cannot take anyone out of it. The channel is reported in
  // the diagnostics and counted as done, so that one such channel does not block the rest of the
  // removal. Public channels do not take this way out.
  if (channel.is_private && !crypto::mls::load_group(session.mls(held), channel.id.octets())) {
    common::write_diagnostic("[servers] закрытый канал " + channel.id.to_string() +
                             " без группы на этом устройстве: ключи участника не отозваны отсюда");
    co_return common::Result<void>{};
  }
  TIRNA_CO_TRY(auto members, co_await conversation_member_usernames(session, channel.id));
  // Matched by user id, while the group removal below works by login name.
  if (std::ranges::find(members, user_id, &std::pair<common::Uuid, std::string>::first) == members.end()) {
    co_return common::Result<void>{};
  }
  // Comes before the node's deletion: if it fails, the channel still lists the target, and a
  // repeated run will try this channel again.
  TIRNA_CO_CHECK(co_await remove_user_devices(session, held, channel.id, username));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_channel_member(api, token, server_id, channel.id, user_id);
  });
}

// The target's login name, once the caller may remove them: the kick right, and below an owner
// the rank rule.
Task<common::Result<std::string>> removable_member(Session& session, const common::Uuid& server_id,
                                                   const common::Uuid& user_id) {
  TIRNA_CO_TRY(auto own, co_await require_own_server_permission(session, server_id, permission::kick));
  // An owner needs no rank comparison, so the extra request is spared. Others need a strictly
  // higher rank: 5 removes 4, but not 5.
  if (!own.is_owner) {
    TIRNA_CO_TRY(auto target, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                   return get_server_member_role(api, token, server_id, user_id);
                 }));
    TIRNA_CO_CHECK(check_rank_over_member(own, target));
  }
  // The request above yields only rank and permissions as used here; the login name comes from the
  // member listing, which also holds it to the pinned name. A target not in the list ends in an
  // error before any channel is touched.
  TIRNA_CO_TRY(auto members, co_await list_server_members(session, server_id));
  const auto member = std::ranges::find(members, user_id, &ServerMember::user_id);
  if (member == members.end()) co_return common::fail(common::message_error("core-remove-server-member-impl-2"));
  co_return member->username;
}

}  // namespace

Task<common::Result<void>> remove_server_member_impl(Session& session, const common::Uuid& server_id,
                                                     const common::Uuid& user_id, ServerRemoval removal) {
  // Taken once for the whole run, since the channel removals all work on the same MLS state.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto username, co_await removable_member(session, server_id, user_id));
  TIRNA_CO_TRY(auto channels, co_await list_channels(session, server_id));
  for (const auto& channel : channels) {
    auto removed = co_await remove_from_channel(session, held, server_id, channel, user_id, username);
    // The first failing channel stops the run, and the target stays a member of the server.
    if (!removed) co_return removed;
  }
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    // The removal kind matters only in this last request; the channel steps are the same for each
    // value.
    return delete_server_member(api, token, server_id, user_id, removal);
  });
}

}  // namespace tirna::core

/*
 * Creates servers and channels together with the MLS groups behind them. The ids are drawn on the
 * device, because a group is built under its channel id before the node hears of the channel. Both
 * public functions take the MLS lock first and then keep one order: build the group, save the MLS
 * state, post to the node, publish the group info, write the local conversation row. A checked
 * step that fails ends the run there.
 */
#include "tirna/core/servers/server_creation.hpp"

#include <utility>
#include <vector>

#include "../groups/mls_state.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;
namespace mls = crypto::mls;

// The login names of the server's members other than the account, in the node's order.
Task<common::Result<std::vector<std::string>>> other_member_names(Session& session, const common::Uuid& server_id) {
  TIRNA_CO_TRY(auto members, co_await list_server_members(session, server_id));
  std::vector<std::string> names;
  for (auto& member : members) {
    // The account is told apart by id, not by name. It is left out because, as the group's
    // creator, it is a member already.
    if (member.user_id != session.user_id()) names.push_back(std::move(member.username));
  }
  co_return names;
}

}  // namespace

Task<common::Result<CreatedServer>> create_server(Session& session, std::string_view name,
                                                  const std::optional<std::string>& first_channel_name) {
  const std::string server_name(name);
  // Held until the coroutine ends, and passed to every step that touches the MLS state, so other
  // holders of the lock cannot change that state between building the group and publishing it.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  const CreatedServer created{common::Uuid::random_v4(), common::Uuid::random_v4()};
  TIRNA_CO_TRY(auto group, mls::create_empty_group(session.mls(held), created.channel_id.octets()));
  // Saved before the post, so the node does not learn of a channel whose group this device has not
  // stored.
  TIRNA_CO_CHECK(co_await groups_detail::save_mls(session, held));
  std::optional<std::string_view> given;
  if (first_channel_name) given = *first_channel_name;
  TIRNA_CO_CHECK(co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_server(api, token, created.server_id, server_name, created.channel_id, given);
  }));
  // No result is checked here, unlike in the steps around it, so the local row is written next
  // either way.
  co_await publish_group_info(session, held, group, created.channel_id);
  // Without a given name the node is sent none, while the local row gets kDefaultChannelName.
  const std::string_view row_name = first_channel_name ? std::string_view(*first_channel_name) : kDefaultChannelName;
  TIRNA_CO_CHECK(co_await session.store().upsert_conversation(created.channel_id.to_string(), row_name));
  co_return created;
}

Task<common::Result<common::Uuid>> create_channel(Session& session, const common::Uuid& server_id,
                                                  std::string_view name, bool is_private, bool voice_encrypted) {
  const std::string channel_name(name);
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_CHECK(co_await require_own_server_permission(session, server_id, permission::channels));
  std::vector<std::string> members;
  // For a private channel the list stays empty, so no other server member is named when key
  // packages are collected.
  if (!is_private) {
    TIRNA_CO_TRY(members, co_await other_member_names(session, server_id));
  }
  const common::Uuid channel_id = common::Uuid::random_v4();
  TIRNA_CO_TRY(auto claimed, co_await collect_key_packages(session, held, members));
  std::optional<mls::CreatedGroup> created;
  // With no key packages there is nobody to add, so the group starts empty and the welcome stays
  // empty as well, which later skips send_welcome. Otherwise the packages are moved into the
  // group, and only claimed.devices is used afterwards.
  if (claimed.key_packages.empty()) {
    TIRNA_CO_TRY(auto group, mls::create_empty_group(session.mls(held), channel_id.octets()));
    created.emplace(mls::CreatedGroup{.group = std::move(group), .welcome = {}, .ratchet_tree = {}});
  } else {
    TIRNA_CO_TRY(auto group, mls::create_group_with_members(session.mls(held), channel_id.octets(),
                                                            std::move(claimed.key_packages)));
    created.emplace(std::move(group));
  }
  TIRNA_CO_CHECK(co_await groups_detail::save_mls(session, held));
  TIRNA_CO_CHECK(co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_channel(api, token, server_id, channel_id, is_private, channel_name, voice_encrypted);
  }));
  // Sent only once the node has accepted the channel, so a refused post leaves no one invited to
  // it.
  if (!created->welcome.empty()) {
    TIRNA_CO_CHECK(co_await send_welcome(session, claimed.devices, created->welcome, created->ratchet_tree, channel_id));
  }
  co_await publish_group_info(session, held, created->group, channel_id);
  TIRNA_CO_CHECK(co_await session.store().upsert_conversation(channel_id.to_string(), channel_name));
  co_return channel_id;
}

}  // namespace tirna::core

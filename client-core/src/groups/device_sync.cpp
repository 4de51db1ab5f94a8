#include "tirna/core/groups/device_sync.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "leaf_checks.hpp"
#include "mls_state.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/lost_answer.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;
namespace mls = crypto::mls;

constexpr unsigned kJoinAttempts = 3;

// How joining one missing conversation ended: joined at an epoch, skipped (the node has no group
// information, or a Welcome waits for it), or failed.
struct Skipped {};
using JoinOutcome = std::variant<std::uint64_t, Skipped, common::Error>;

// The channel's name when the conversation is a channel of one of the account's servers; else the
// other members' login names, or the own login name when alone; "?" when the members are unknown.
Task<std::string> title_of_joined(Session& session, const common::Uuid& conversation_id) {
  if (auto servers = co_await list_servers(session)) {
    for (const auto& server : *servers) {
      auto channels = co_await list_channels(session, server.id);
      if (!channels) continue;
      const auto channel = std::ranges::find(*channels, conversation_id, &ChannelInfo::id);
      if (channel != channels->end()) co_return channel->name;
    }
  }
  auto members = co_await conversation_member_usernames(session, conversation_id);
  if (!members) co_return "?";
  std::string title;
  for (const auto& [id, name] : *members) {
    if (name == session.username()) continue;
    title += (title.empty() ? "" : ", ") + name;
  }
  co_return title.empty() ? session.username() : title;
}

// The steps after the node took the join commit; the join stays whatever fails here. The row is
// written before its last-seen id, so that the conversation's fetches start after the join.
Task<common::Result<void>> settle_join(Session& session, const MlsHeld& held, const mls::Group& group,
                                       const common::Uuid& conversation_id, std::int64_t commit_id) {
  TIRNA_CO_CHECK(co_await groups_detail::save_mls(session, held));
  co_await publish_group_info(session, held, group, conversation_id);
  const std::string title = co_await title_of_joined(session, conversation_id);
  const std::string id_text = conversation_id.to_string();
  TIRNA_CO_CHECK(co_await session.store().upsert_conversation(id_text, title));
  co_return co_await session.store().set_last_seen_message_id(commit_id, id_text);
}

// One attempt; none when a stale-epoch refusal calls for the next one. With `held_epoch` (a
// group this device holds, left behind), group information of no later epoch is skipped: the
// node's group has not moved past the device's.
Task<std::optional<JoinOutcome>> attempt_join(Session& session, const MlsHeld& held,
                                              const common::Uuid& conversation_id, bool last_attempt,
                                              std::optional<std::uint64_t> held_epoch) {
  auto published = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return get_group_info(api, token, conversation_id);
  });
  if (!published) co_return JoinOutcome{std::move(published).error()};
  if (!*published || (held_epoch && (*published)->epoch <= *held_epoch)) co_return JoinOutcome{Skipped{}};
  auto waiting = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return get_pending_welcomes(api, token, session.device_id());
  });
  if (!waiting) co_return JoinOutcome{std::move(waiting).error()};
  if (std::ranges::find(*waiting, conversation_id, &PendingWelcome::conversation_id) != waiting->end()) {
    co_return JoinOutcome{Skipped{}};
  }
  const common::Bytes& group_info = (*published)->group_info;
  auto epoch = mls::group_info_epoch(group_info);
  if (!epoch) co_return JoinOutcome{std::move(epoch).error()};

  mls::MlsClient& client = session.mls(held);
  const auto before = groups_detail::WholeStorage::of(client);
  // A tree that still holds this device's old leaf (its state fell behind, or was lost) gets it
  // replaced rather than a second leaf beside it.
  auto joined = mls::external_rejoin(client, group_info);
  if (!joined) {
    before.restore(client);
    co_return JoinOutcome{std::move(joined).error()};
  }
  if (!co_await groups_detail::joined_group_passes(session, joined->group, conversation_id)) {
    before.restore(client);
    co_return JoinOutcome{common::message_error("core-sync-device-conversations-1")};
  }

  auto since = co_await session.store().last_seen_message_id(conversation_id.to_string());
  if (!since) {
    before.restore(client);
    co_return JoinOutcome{std::move(since).error()};
  }
  auto posted = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_commit(api, token, conversation_id, joined->commit, *epoch);
  });
  if (!posted && (answer_may_be_lost(posted.error()) || is_stale_epoch(posted.error()))) {
    // The join stands when the node holds this very commit (its answer lost, or a copy sent
    // again refused).
    auto found = co_await find_posted(session, conversation_id, *since, joined->commit);
    if (found && *found) posted = **found;
  }
  if (!posted) {
    before.restore(client);
    if (auto saved = co_await groups_detail::save_mls(session, held); !saved) {
      co_return JoinOutcome{std::move(saved).error()};
    }
    if (is_stale_epoch(posted.error()) && !last_attempt) co_return std::nullopt;
    co_return JoinOutcome{std::move(posted).error()};
  }
  if (auto settled = co_await settle_join(session, held, joined->group, conversation_id, *posted); !settled) {
    co_return JoinOutcome{std::move(settled).error()};
  }
  co_return JoinOutcome{joined->group.epoch()};
}

Task<JoinOutcome> join_by_external_commit(Session& session, const MlsHeld& held, const common::Uuid& conversation_id,
                                          std::optional<std::uint64_t> held_epoch) {
  for (unsigned attempt = 1;; ++attempt) {
    auto outcome = co_await attempt_join(session, held, conversation_id, attempt == kJoinAttempts, held_epoch);
    if (outcome) co_return std::move(*outcome);
  }
}

// A conversation the node no longer lists is marked as left: it leaves the list, but its history
// stays, since one wrong or empty listing must not destroy what the device holds. A listed one
// marked so earlier is shown again.
Task<common::Result<void>> follow_listing(Session& session, const std::vector<common::Uuid>& listed,
                                          const std::vector<StoredConversation>& local) {
  for (const auto& row : local) {
    if (std::ranges::find(listed, row.id) != listed.end()) continue;
    TIRNA_CO_CHECK(co_await session.store().set_conversation_left(row.id.to_string(), true));
  }
  for (const auto& id : listed) {
    if (std::ranges::find(local, id, &StoredConversation::id) != local.end()) continue;
    TIRNA_CO_CHECK(co_await session.store().set_conversation_left(id.to_string(), false));
  }
  co_return common::Result<void>{};
}

// Publishes the group information of each held group whose last upload was of another epoch;
// returns the listed conversations whose group this device does not hold.
Task<common::Result<std::vector<common::Uuid>>> refresh_held(Session& session, const MlsHeld& held,
                                                             const std::vector<common::Uuid>& listed) {
  std::vector<common::Uuid> missing;
  for (const auto& id : listed) {
    // A stored group that no longer holds this device is as good as missing.
    auto group = mls::load_group(session.mls(held), id.octets());
    if (!group || !group->active()) {
      missing.push_back(id);
      continue;
    }
    TIRNA_CO_TRY(auto recorded, co_await session.store().kv_get(groups_detail::group_info_epoch_key(id)));
    if (recorded != groups_detail::epoch_bytes(group->epoch())) co_await publish_group_info(session, held, *group, id);
  }
  co_return missing;
}

}  // namespace

Task<common::Result<std::optional<std::uint64_t>>> rejoin_left_behind(Session& session, const MlsHeld& held,
                                                                      const common::Uuid& conversation_id,
                                                                      std::uint64_t held_epoch) {
  auto outcome = co_await join_by_external_commit(session, held, conversation_id, held_epoch);
  if (auto* failure = std::get_if<common::Error>(&outcome)) co_return std::unexpected(std::move(*failure));
  if (const auto* epoch = std::get_if<std::uint64_t>(&outcome)) co_return *epoch;
  co_return std::optional<std::uint64_t>{};
}

Task<common::Result<std::vector<AcceptedConversation>>> sync_device_conversations(Session& session,
                                                                                  const MlsHeld& held) {
  TIRNA_CO_TRY(auto listed, co_await authed_request(session, [](const NodeApi& api, std::string_view token) {
                 return get_my_conversations(api, token);
               }));
  TIRNA_CO_TRY(auto local, co_await stored_conversations(session));

  if (auto followed = co_await follow_listing(session, listed, local); !followed) {
    co_return std::unexpected(std::move(followed).error());
  }
  TIRNA_CO_TRY(auto missing, co_await refresh_held(session, held, listed));

  std::vector<AcceptedConversation> joined;
  for (const auto& id : missing) {
    auto outcome = co_await join_by_external_commit(session, held, id, std::nullopt);
    if (const auto* epoch = std::get_if<std::uint64_t>(&outcome)) {
      joined.push_back({id, *epoch, false});
    } else if (const auto* failure = std::get_if<common::Error>(&outcome)) {
      common::write_diagnostic("[devices] внешнее вступление в " + id.to_string() + " не удалось: " + failure->text());
    }
  }
  co_return joined;
}

}  // namespace tirna::core

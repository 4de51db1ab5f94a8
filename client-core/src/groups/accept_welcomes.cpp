/*
 * Takes in the MLS Welcomes waiting on the node for this device, so that it joins the
 * conversations it was added to. Each entry point fetches the waiting list and the known
 * conversation ids, then passes Welcomes one by one to handle_welcome, which acknowledges a
 * superfluous one or lets take_in join, save, store the row and acknowledge, in that order. A
 * Welcome that fails is logged and does not stop the others. The MLS state must be held
 * throughout.
 */
#include <chrono>
#include <string>
#include <unordered_set>

#include "leaf_checks.hpp"
#include "mls_state.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/device_sync.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;
namespace mls = crypto::mls;
using common::write_diagnostic;

constexpr auto kDeviceSyncSpacing = std::chrono::seconds(30);

Task<common::Result<void>> acknowledge(Session& session, std::int64_t welcome_id) {
  return authed_request(session, [welcome_id](const NodeApi& api, std::string_view token) {
    return post_pending_welcome_ack(api, token, welcome_id);
  });
}

// A Welcome for a group this device still holds and is a member of: its own bytes are not used,
// but the node must still list the account among the conversation's members.
Task<common::Result<std::string>> title_of_present_group(Session& session, const mls::Group& group,
                                                         const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto members, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_member_list(api, token, conversation_id);
               }));
  const bool listed = std::ranges::any_of(members, [&](const auto& m) { return m.first == session.user_id(); });
  if (!listed) co_return common::fail("лишний Welcome — нас в разговоре уже нет");
  co_return groups_detail::title_from_leaves(session, group, "?");
}

// Joins from the Welcome; a group that fails the check is taken out of the MLS state again.
Task<common::Result<mls::Group>> join_checked(Session& session, const MlsHeld& held, const PendingWelcome& pending) {
  mls::MlsClient& client = session.mls(held);
  TIRNA_CO_TRY(auto welcome, mls::decode_welcome(pending.welcome));
  // Taken before the join, because joining puts the new group into the client's storage and
  // restoring this undoes it when the check fails. take_in saves the state only after this
  // function succeeds, so a refused group is not saved by it.
  const auto before = groups_detail::WholeStorage::of(client);
  TIRNA_CO_TRY(auto group, mls::join_group_from_welcome(client, std::move(welcome), pending.ratchet_tree));
  if (!co_await groups_detail::joined_group_passes(session, group, pending.conversation_id)) {
    before.restore(client);
    co_return common::fail("Welcome не прошёл проверку группы и устройств");
  }
  co_return std::move(group);
}

// Everything after the decision to take the Welcome in; the first failure leaves it on the node.
Task<common::Result<AcceptedConversation>> take_in(Session& session, const MlsHeld& held,
                                                   const PendingWelcome& pending,
                                                   std::optional<mls::Group> present) {
  std::string title;
  std::uint64_t epoch = 0;
  // A group is held but the store had no row for it, as after a run that stopped between the two
  // saves below. The group is kept, and only its epoch and title are needed.
  if (present) {
    epoch = present->epoch();
    TIRNA_CO_TRY(auto checked, co_await title_of_present_group(session, *present, pending.conversation_id));
    title = std::move(checked);
  } else {
    TIRNA_CO_TRY(auto joined, co_await join_checked(session, held, pending));
    epoch = joined.epoch();
    title = groups_detail::title_from_leaves(session, joined, "?");
  }
  // The group must be saved before the Welcome is acknowledged, because the Welcome is what a
  // later run would join from if saving fails.
  if (auto saved = co_await groups_detail::save_mls(session, held); !saved) {
    co_return std::unexpected(std::move(saved).error());
  }
  if (auto row = co_await session.store().upsert_conversation(pending.conversation_id.to_string(), title); !row) {
    co_return std::unexpected(std::move(row).error());
  }
  // Comes last, so that an error above leaves the Welcome to be tried again. If only this step
  // fails, the next run finds both the group and the row, and handle_welcome just acknowledges.
  if (auto acked = co_await acknowledge(session, pending.id); !acked) {
    co_return std::unexpected(std::move(acked).error());
  }
  co_return AcceptedConversation{pending.conversation_id, epoch, true};
}

// One Welcome: taken in, acknowledged as superfluous, or left on the node after a failure.
Task<std::optional<AcceptedConversation>> handle_welcome(Session& session, const MlsHeld& held,
                                                         const PendingWelcome& pending,
                                                         const std::unordered_set<std::string>& known) {
  const std::string id_text = pending.conversation_id.to_string();
  // A stored group that no longer holds this device (it was removed, then added again) counts
  // as absent: the new Welcome is used.
  std::optional<mls::Group> present;
  // A failed load is treated like a missing group, so the Welcome is then used to join.
  if (auto loaded = mls::load_group(session.mls(held), pending.conversation_id.octets()); loaded && loaded->active()) {
    present = std::move(*loaded);
  }
  // Both are needed for the Welcome to be superfluous; a group without its row still goes through
  // take_in, which writes the row.
  if (present && known.contains(id_text)) {
    if (auto acked = co_await acknowledge(session, pending.id); !acked) {
      write_diagnostic("[welcome] ack лишнего Welcome " + std::to_string(pending.id) + " не прошёл: " +
                       acked.error().text());
    }
    co_return std::nullopt;
  }
  auto taken = co_await take_in(session, held, pending, std::move(present));
  if (!taken) {
    write_diagnostic("[welcome] " + id_text + " не принят, повторим: " + taken.error().text());
    co_return std::nullopt;
  }
  co_return *taken;
}

bool device_sync_due(Session& session) {
  const auto now = std::chrono::steady_clock::now();
  return session.last_device_sync().with([&](auto& last) {
    // After a sync granted at 0 s, a call at 29 s gets false and one at 30 s gets true. The first
    // call of all is due at once.
    if (last && now - *last < kDeviceSyncSpacing) return false;
    // Set when the sync is granted, not when it succeeds, so a failed one also waits out the
    // spacing.
    last = now;
    return true;
  });
}

Task<common::Result<std::vector<PendingWelcome>>> list_waiting(Session& session) {
  auto waiting = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return get_pending_welcomes(api, token, session.device_id());
  });
  if (!waiting) {
    const HttpError* refusal = http_error_of(waiting.error());
    // Only a revoked device gets its own message; other failures reach the caller unchanged.
    if (refusal && is_device_revoked(*refusal)) {
      co_return common::fail(common::message_error("core-accept-pending-welcomes-1"));
    }
  }
  co_return waiting;
}

Task<common::Result<std::unordered_set<std::string>>> known_conversations(Session& session) {
  TIRNA_CO_TRY(auto rows, co_await session.store().list_conversations());
  std::unordered_set<std::string> known;
  for (const auto& row : rows) known.insert(row.id);
  co_return known;
}

}  // namespace

Task<common::Result<std::optional<AcceptedConversation>>> accept_pending_welcome_for(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto waiting, co_await list_waiting(session));
  TIRNA_CO_TRY(auto known, co_await known_conversations(session));
  for (const PendingWelcome& pending : waiting) {
    if (pending.conversation_id != conversation_id) continue;
    // An empty result, from a superfluous or failed Welcome, moves on to the next one for the same
    // conversation; the first one accepted ends the search.
    if (auto taken = co_await handle_welcome(session, held, pending, known)) co_return taken;
  }
  co_return std::optional<AcceptedConversation>{};
}

Task<common::Result<std::vector<AcceptedConversation>>> accept_pending_welcomes(Session& session) {
  // This hold covers every join and the device sync below, whereas accept_pending_welcome_for
  // works under its caller's hold.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto waiting, co_await list_waiting(session));
  TIRNA_CO_TRY(auto known, co_await known_conversations(session));

  std::vector<AcceptedConversation> accepted;
  for (const PendingWelcome& pending : waiting) {
    if (auto taken = co_await handle_welcome(session, held, pending, known)) accepted.push_back(*taken);
  }

  if (device_sync_due(session)) {
    auto joined = co_await sync_device_conversations(session, held);
    if (joined) {
      accepted.insert(accepted.end(), joined->begin(), joined->end());
    } else {
      // A failed sync does not fail the call, since the conversations gathered so far are already
      // saved and acknowledged.
      write_diagnostic("[devices] синхронизация разговоров устройства не удалась: " + joined.error().text());
    }
  }
  co_return accepted;
}

}  // namespace tirna::core

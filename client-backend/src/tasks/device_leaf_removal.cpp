/*
 * Removes device leaves from MLS groups, one commit per conversation, and keeps a list of the
 * removals that failed. Leaves are named by signature key from start to end; a key becomes a leaf
 * index just before the commit, against the group as it is then. The first attempt merges its
 * failures into the stored list, while the retry works through that list and replaces it with what
 * failed again. Both hold the MLS lock from before the first group is loaded until the list is
 * written, so neither can overwrite the other's changes to it.
 */
#include "tasks/device_leaf_removal.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
namespace mls = crypto::mls;

// The store key of a JSON array such as [{"conversation": "<uuid>", "keys": ["<base64>"]}].
constexpr std::string_view kPendingKey = "pending_device_removals";

// One conversation's leaves still to go, by their signature keys.
struct PendingRemoval {
  common::Uuid conversation_id;
  std::vector<common::Bytes> keys;
};

bool holds(const std::vector<common::Bytes>& keys, const common::Bytes& key) {
  return std::ranges::find(keys, key) != keys.end();
}

// The keys of the leaves that go from this group.
std::vector<common::Bytes> keys_in_group(const mls::Group& group, const core::Session& session,
                                         const LeavesToRemove& leaves) {
  // A known key decides alone: kept_keys is not consulted, and the result holds one key or none.
  if (leaves.gone_key) {
    if (mls::find_leaf_index(group, *leaves.gone_key)) return {*leaves.gone_key};
    return {};
  }
  // Without a known key the account's own leaves are narrowed down by what is kept. With own
  // leaves A, B and C and kept keys A and B, the result is C; other members' leaves stay out
  // because their index is not in `own`. An empty kept_keys would select every own leaf, so the
  // caller has to fill it.
  const auto own = mls::member_leaf_indices(group, session.username(), session.server_name());
  std::vector<common::Bytes> keys;
  for (auto& key : mls::member_signature_keys(group)) {
    const auto leaf = mls::find_leaf_index(group, key);
    if (!leaf || std::ranges::find(own, *leaf) == own.end() || holds(leaves.kept_keys, key)) continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

// Removes the leaves of these keys that the group still holds; nothing to do when it holds none.
core::GroupChange remove_keys_change(std::vector<common::Bytes> keys) {
  // The closure owns the keys and looks the leaves up in the group it is handed. Indices worked
  // out earlier could point at another member once the group has changed; signature keys keep
  // naming the same leaf.
  return [keys = std::move(keys)](mls::MlsClient& client,
                                  mls::Group& group) -> Result<std::optional<core::GroupCommit>> {
    std::vector<mls::LeafIndex> found;
    for (const auto& key : keys) {
      if (auto leaf = mls::find_leaf_index(group, key)) found.push_back(*leaf);
    }
    // An empty optional means there is no commit to make, as when the leaves have already been
    // removed.
    if (found.empty()) return std::optional<core::GroupCommit>{};
    TIRNA_TRY(auto commit, mls::remove_members_from_group(client, group, std::move(found)));
    // Nobody joins through a removal, so there is no welcome or ratchet tree to pass on.
    return core::GroupCommit{.commit = std::move(commit), .welcome = {}, .ratchet_tree = {}};
  };
}

// Reads the stored list. A missing or empty value is an empty list, but text that is not a JSON
// array is an error, so that a following save does not replace it.
Task<Result<std::vector<PendingRemoval>>> load_pending(const core::Session& session) {
  TIRNA_CO_TRY(auto stored, co_await session.store().kv_get(kPendingKey));
  std::vector<PendingRemoval> pending;
  if (!stored || stored->empty()) co_return pending;
  // With exceptions turned off, a parse error gives a discarded value, which the array check below
  // turns into the failure.
  const auto json = nlohmann::json::parse(common::as_text(*stored), nullptr, false);
  if (!json.is_array()) co_return common::fail("pending device removals unreadable");
  for (const auto& entry : json) {
    // A malformed entry or key is passed over without failing the rest; it is then absent from the
    // list at the next save.
    if (!entry.is_object() || !entry.contains("conversation") || !entry.contains("keys")) continue;
    const auto& conversation = entry["conversation"];
    if (!conversation.is_string()) continue;
    auto id = common::Uuid::parse(conversation.get<std::string>());
    if (!id) continue;
    PendingRemoval removal{*id, {}};
    for (const auto& key : entry["keys"]) {
      if (!key.is_string()) continue;
      if (auto bytes = core::from_b64(key.get<std::string>())) removal.keys.push_back(std::move(*bytes));
    }
    if (!removal.keys.empty()) pending.push_back(std::move(removal));
  }
  co_return pending;
}

// Replaces the whole stored value, so the caller must pass the complete list and not just its
// additions.
Task<Result<void>> save_pending(const core::Session& session, const std::vector<PendingRemoval>& pending) {
  nlohmann::json json = nlohmann::json::array();
  for (const auto& removal : pending) {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& key : removal.keys) keys.push_back(core::to_b64(key));
    json.push_back({{"conversation", removal.conversation_id.to_string()}, {"keys", std::move(keys)}});
  }
  const std::string text = json.dump();
  co_return co_await session.store().kv_put(kPendingKey, common::as_bytes(text));
}

// Puts the keys to the conversation's pending removal, beside any it has already.
void add_pending(std::vector<PendingRemoval>& pending, const common::Uuid& conversation, std::vector<common::Bytes> keys) {
  // One entry per conversation, without repeated keys: pending [A] joined with [A, B] becomes [A,
  // B].
  auto found = std::ranges::find(pending, conversation, &PendingRemoval::conversation_id);
  if (found == pending.end()) {
    pending.push_back({conversation, std::move(keys)});
    return;
  }
  for (auto& key : keys) {
    if (!holds(found->keys, key)) found->keys.push_back(std::move(key));
  }
}

void note_failure(const common::Uuid& conversation, const common::Error& error) {
  common::write_diagnostic("[devices] лист отключённого устройства в " + conversation.to_string() +
                           " не удалён: " + error.text());
}

// One commit for one conversation; the failure is noted and returned.
Task<std::optional<FailedLeafRemoval>> remove_in(core::Session& session, const core::MlsHeld& held,
                                                 const common::Uuid& conversation, std::vector<common::Bytes> keys) {
  auto committed = co_await core::commit_with_retry(session, held, conversation, remove_keys_change(std::move(keys)));
  if (committed) co_return std::nullopt;
  // The note comes first because the next line moves the error out.
  note_failure(conversation, committed.error());
  co_return FailedLeafRemoval{conversation, std::move(committed).error()};
}

}  // namespace

Task<Result<std::vector<FailedLeafRemoval>>> remove_device_leaves(core::Session& session,
                                                                 const LeavesToRemove& leaves) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto conversations, co_await core::stored_conversations(session));
  std::vector<FailedLeafRemoval> failed;
  std::vector<PendingRemoval> newly_pending;
  for (const auto& conversation : conversations) {
    auto group = mls::load_group(session.mls(held), conversation.id.octets());
    // Without a group on this device there is nothing to commit to, so the conversation is skipped
    // and not counted as failed.
    if (!group) continue;
    auto keys = keys_in_group(*group, session, leaves);
    if (keys.empty()) continue;
    // A copy for the pending list, because the attempt consumes `keys`.
    auto kept = keys;
    if (auto failure = co_await remove_in(session, held, conversation.id, std::move(keys))) {
      failed.push_back(std::move(*failure));
      newly_pending.push_back({conversation.id, std::move(kept)});
    }
  }
  // The list is loaded and saved once, after the loop, and not touched when no removal failed.
  if (!newly_pending.empty()) {
    TIRNA_CO_TRY(auto pending, co_await load_pending(session));
    for (auto& removal : newly_pending) add_pending(pending, removal.conversation_id, std::move(removal.keys));
    TIRNA_CO_CHECK(co_await save_pending(session, pending));
  }
  co_return failed;
}

Task<Result<std::vector<FailedLeafRemoval>>> retry_pending_device_removals(core::Session& session) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto pending, co_await load_pending(session));
  if (pending.empty()) co_return std::vector<FailedLeafRemoval>{};
  std::vector<FailedLeafRemoval> failed;
  std::vector<PendingRemoval> still;
  for (auto& removal : pending) {
    // Leaving the entry out of `still` is what drops it from the stored list.
    if (!mls::load_group(session.mls(held), removal.conversation_id.octets())) continue;
    // Copied, since the entry itself moves on to `still` if the commit fails.
    auto keys = removal.keys;
    if (auto failure = co_await remove_in(session, held, removal.conversation_id, std::move(keys))) {
      failed.push_back(std::move(*failure));
      still.push_back(std::move(removal));
    }
  }
  // Written even when `still` is empty; otherwise the finished removals would be loaded and tried
  // again next time.
  TIRNA_CO_CHECK(co_await save_pending(session, still));
  co_return failed;
}

}  // namespace tirna::backend

#include "tirna/core/session/fetching.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "../net/body_text.hpp"
#include "device_check.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/pinned_keys.hpp"
#include "tirna/core/session/pinned_names.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core {
namespace {

using common::Result;
using common::write_diagnostic;
using platform::async::Task;
using session_detail::LeafCheck;
namespace mls = crypto::mls;

// What the messages of one fetch leave behind until they are saved together.
struct Batch {
  std::vector<DecryptedMessage> messages;
  std::vector<FetchedHistory> history;
  std::vector<NewDeviceNotice> notices;
  std::int64_t highest = 0;
  // The id of a commit that could not be checked now; the fetch ended before it.
  std::optional<std::int64_t> deferred_commit;
  // The first message met once the group no longer held this device; the fetch ended before it.
  std::optional<std::int64_t> removed_before;
};

// Pins the login names of the members the node lists now. A list that contradicts the pinned
// names is refused (and logged) there, and the fetch goes on with the pins alone.
Task<Result<void>> pin_listed_members(Session& session, const common::Uuid& conversation_id) {
  auto members = co_await conversation_members(session, conversation_id);
  if (!members && members.error().find<NamesContradicted>() == nullptr) {
    co_return std::unexpected(std::move(members).error());
  }
  co_return Result<void>{};
}

// The pinned user of each credential name met in one fetch.
using SenderPins = std::unordered_map<std::string, std::optional<common::Uuid>>;

// The user the MLS credential of a message names, through the pinned names; none for a credential
// of another node or a name never pinned.
Task<Result<std::optional<common::Uuid>>> credential_user(Session& session, SenderPins& pins,
                                                          common::ByteView credential) {
  const auto name = mls::credential_username(credential, session.server_name());
  if (!name) co_return std::nullopt;
  if (const auto known = pins.find(*name); known != pins.end()) co_return known->second;
  TIRNA_CO_TRY(auto pinned, co_await pinned_user_id(session, *name));
  pins.emplace(*name, pinned);
  co_return pinned;
}

// The users among the new leaves who already have a device in the group: each further device of
// theirs is announced once the commit is merged.
std::vector<std::string> users_with_new_devices(const Session& session, const mls::Group& group,
                                                const std::vector<mls::NewLeaf>& leaves) {
  const auto present = mls::member_signature_keys(group);
  std::vector<std::string> names;
  for (const auto& leaf : leaves) {
    if (std::ranges::find(present, leaf.signature_key) != present.end()) continue;
    auto name = mls::credential_username(common::as_bytes(leaf.identity), session.server_name());
    if (!name || mls::member_leaf_indices(group, *name, session.server_name()).empty()) continue;
    names.push_back(std::move(*name));
  }
  return names;
}

// Checks and, when every new leaf passed, merges one commit. False when the commit must wait for
// a later fetch.
Task<bool> apply_commit(Session& session, mls::MlsClient& client, mls::Group& group,
                        mls::IncomingMessage::Commit& commit, const common::Uuid& conversation_id,
                        std::int64_t message_id, Batch& batch) {
  const std::string id = std::to_string(message_id);
  std::string refused_user;
  const LeafCheck verdict = co_await session_detail::check_new_leaves(session, commit.new_leaves, &refused_user);
  if (verdict == LeafCheck::key_refused) {
    write_diagnostic("[fetch_new_messages] коммит id=" + id + " отложен: ключ-личность " + refused_user +
                     " сменён без доказательства");
    note_key_refused(session, std::move(refused_user), conversation_id);
    co_return false;
  }
  if (verdict == LeafCheck::deferred) {
    write_diagnostic("[fetch_new_messages] коммит id=" + id + " отложен: новое устройство не удалось проверить");
    co_return false;
  }
  if (verdict == LeafCheck::rejected) {
    write_diagnostic("[fetch_new_messages] коммит id=" + id + " ОТВЕРГНУТ: непроверенное устройство");
    co_return true;
  }
  auto names = users_with_new_devices(session, group, commit.new_leaves);
  if (auto merged = mls::merge_commit(client, group, std::move(commit.staged)); !merged) {
    write_diagnostic("[fetch_new_messages] коммит id=" + id + " не применён: " + merged.error().text());
    co_return true;
  }
  for (auto& name : names) batch.notices.push_back({std::move(name), conversation_id});
  co_return true;
}

// Runs the fetched messages through the group in the node's order. Fails only when the pinned
// names cannot be read.
Task<Result<Batch>> process_messages(Session& session, mls::MlsClient& client, mls::Group& group,
                                     const common::Uuid& conversation_id, const std::vector<FetchedMessage>& fetched,
                                     std::int64_t since) {
  SenderPins pins;
  Batch batch;
  batch.highest = since;
  for (const FetchedMessage& message : fetched) {
    // A device removed and added back reads what follows once its Welcome is in, so these
    // messages are kept for then.
    if (!group.active()) {
      batch.removed_before = message.id;
      break;
    }
    // A commit that has to wait is processed again by the next fetch, so the group goes back to
    // its state before it (processing spends the keys of an encrypted commit).
    auto before = mls::snapshot_storage(client, conversation_id.octets());
    auto incoming = mls::process_incoming(client, group, message.ciphertext);
    if (!incoming) {
      write_diagnostic("[fetch_new_messages] кадр id=" + std::to_string(message.id) + " от " +
                       message.sender_user_id.to_string() + " не обработан, пропущен: " + incoming.error().text());
    } else if (auto* data = std::get_if<mls::IncomingMessage::Application>(&incoming->content)) {
      TIRNA_CO_TRY(auto signer, co_await credential_user(session, pins, data->sender_identity));
      if (signer == message.sender_user_id) {
        DecryptedMessage decrypted{message.sender_user_id, message.id, net_detail::utf8_lossy(data->data)};
        batch.history.push_back({decrypted, std::nullopt});
        batch.messages.push_back(std::move(decrypted));
      } else {
        write_diagnostic("[fetch_new_messages] сообщение id=" + std::to_string(message.id) +
                         " отброшено: узел называет отправителем " + message.sender_user_id.to_string() +
                         ", а подписал его " + net_detail::utf8_lossy(data->sender_identity));
      }
    } else if (auto* commit = std::get_if<mls::IncomingMessage::Commit>(&incoming->content)) {
      if (!co_await apply_commit(session, client, group, *commit, conversation_id, message.id, batch)) {
        mls::restore_storage(client, std::move(before));
        batch.deferred_commit = message.id;
        break;
      }
    }
    batch.highest = std::max(batch.highest, message.id);
  }
  co_return batch;
}

// The last-seen id the batch leads to, when it moves forward.
std::optional<std::int64_t> next_last_seen(const Batch& batch, std::int64_t since) {
  std::int64_t last_seen = batch.highest;
  for (const auto& stop : {batch.deferred_commit, batch.removed_before}) {
    if (stop && *stop > since) last_seen = std::min(last_seen, *stop - 1);
  }
  if (last_seen <= since) return std::nullopt;
  return last_seen;
}

// The created_at of each message id; for an id met twice the later text wins.
void apply_created_at(const std::vector<FetchedMessage>& fetched, std::vector<FetchedHistory>& history) {
  std::unordered_map<std::int64_t, std::string> times;
  for (const auto& message : fetched) {
    if (message.created_at) times.insert_or_assign(message.id, *message.created_at);
  }
  for (auto& row : history) {
    const auto time = times.find(row.message.id);
    row.created_at = time != times.end() ? std::optional(time->second) : std::nullopt;
  }
}

// The conversation's group, boxed so that coroutine frames hold only a pointer to it.
Result<std::unique_ptr<mls::Group>> load_boxed(const mls::MlsClient& client, const common::Uuid& conversation_id) {
  TIRNA_TRY(auto group, mls::load_group(client, conversation_id.octets()));
  return std::make_unique<mls::Group>(std::move(group));
}

struct Fetched {
  std::int64_t since = 0;
  std::vector<FetchedMessage> messages;
};

// The messages after the last one seen, in the node's order.
Task<Result<Fetched>> fetch_since_last_seen(Session& session, const common::Uuid& conversation_id) {
  const std::string conversation = conversation_id.to_string();
  TIRNA_CO_TRY(auto since, co_await session.store().last_seen_message_id(conversation));
  TIRNA_CO_TRY(auto messages, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_messages(api, token, conversation_id, since);
               }));
  co_return Fetched{since, std::move(messages)};
}

// Saves the MLS state, then the history rows with the new last-seen id in one transaction. When
// either fails, the group goes back to `before_fetch` (saved again when the MLS state was), so the
// next fetch processes the same messages instead of finding their keys spent.
Task<Result<void>> save_batch(Session& session, mls::MlsClient& client, const common::Uuid& conversation_id,
                              const Batch& batch, std::optional<std::int64_t> last_seen,
                              mls::StorageSnapshot before_fetch) {
  StoreKvView kv(session.store());
  if (auto saved = co_await mls::save_storage(client, kv); !saved) {
    mls::restore_storage(client, std::move(before_fetch));
    co_return saved;
  }
  auto kept = co_await save_fetched_history(session.store(), conversation_id, batch.history, last_seen);
  if (!kept) {
    mls::restore_storage(client, std::move(before_fetch));
    TIRNA_CO_CHECK(co_await mls::save_storage(client, kv));
  }
  co_return kept;
}

// One pass: fetched, processed and saved. The batch tells whether it ended at this device's removal.
Task<Result<Batch>> fetch_pass(Session& session, mls::MlsClient& client, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto fetched, co_await fetch_since_last_seen(session, conversation_id));
  TIRNA_CO_TRY(auto group, load_boxed(client, conversation_id));

  if (!fetched.messages.empty()) TIRNA_CO_CHECK(co_await pin_listed_members(session, conversation_id));

  auto before_fetch = mls::snapshot_storage(client, conversation_id.octets());
  auto processed = co_await process_messages(session, client, *group, conversation_id, fetched.messages, fetched.since);
  if (!processed) {
    mls::restore_storage(client, std::move(before_fetch));
    co_return std::unexpected(std::move(processed).error());
  }
  Batch batch = *std::move(processed);
  apply_created_at(fetched.messages, batch.history);
  TIRNA_CO_CHECK(co_await save_batch(session, client, conversation_id, batch, next_last_seen(batch, fetched.since),
                                     std::move(before_fetch)));
  session.new_device_notices().with([&](auto& queue) { std::ranges::move(batch.notices, std::back_inserter(queue)); });
  co_return batch;
}

}  // namespace

Task<Result<std::vector<DecryptedMessage>>> fetch_new_messages(Session& session, const MlsHeld& held,
                                                               const common::Uuid& conversation_id) {
  mls::MlsClient& client = session.mls(held);
  std::vector<DecryptedMessage> messages;
  for (;;) {
    TIRNA_CO_TRY(auto batch, co_await fetch_pass(session, client, conversation_id));
    std::ranges::move(batch.messages, std::back_inserter(messages));
    if (!batch.removed_before) co_return messages;
    // Each Welcome taken is acknowledged, so this ends when none is left for the conversation.
    TIRNA_CO_TRY(auto rejoined, co_await accept_pending_welcome_for(session, held, conversation_id));
    if (!rejoined) co_return messages;
  }
}

Task<Result<std::vector<DecryptedMessage>>> fetch_new_messages(Session& session,
                                                               const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  co_return co_await fetch_new_messages(session, held, conversation_id);
}

}  // namespace tirna::core

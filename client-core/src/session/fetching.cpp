#include "tirna/core/session/fetching.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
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
  // How many of the fetched messages were gone through before the batch ended.
  std::size_t taken = 0;
};

// How the commits of one pass are checked. Without facts the check asks the node as it goes;
// with them it asks nothing, and a commit whose users are not among them ends the pass before it,
// naming them in `wanted`.
struct LeafJudge {
  const session_detail::DeviceFacts* facts = nullptr;
  std::vector<std::string> wanted = {};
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

Task<LeafCheck> judge_leaves(Session& session, LeafJudge& judge, const std::vector<mls::NewLeaf>& leaves,
                             std::string& refused_user) {
  if (judge.facts == nullptr) co_return co_await session_detail::check_new_leaves(session, leaves, &refused_user);
  co_return co_await session_detail::check_new_leaves_against(session, leaves, *judge.facts, judge.wanted,
                                                              &refused_user);
}

// Checks and, when every new leaf passed, merges one commit. False when the commit must wait for
// a later fetch, or for the facts its check still wants.
Task<bool> apply_commit(Session& session, mls::MlsClient& client, mls::Group& group,
                        mls::IncomingMessage::Commit& commit, const common::Uuid& conversation_id,
                        std::int64_t message_id, LeafJudge& judge, Batch& batch) {
  const std::string id = std::to_string(message_id);
  std::string refused_user;
  const LeafCheck verdict = co_await judge_leaves(session, judge, commit.new_leaves, refused_user);
  if (verdict == LeafCheck::unknown) co_return false;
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

// Whether the message is one of this device's own posts: the node gave its post that id, or its
// sender data names this device's leaf. Such a message is passed over unprocessed: its sender
// cannot decrypt it, and it is in the history already.
bool is_own_post(Session& session, const mls::Group& group, const common::Uuid& conversation_id,
                 const FetchedMessage& message) {
  return session.own_posts().contains(conversation_id, message.id) || mls::is_own_message(group, message.ciphertext);
}

// Runs one fetched message through the group; false when the batch ends before it (a commit that
// has to wait). Fails only when the pinned names cannot be read.
Task<Result<bool>> process_message(Session& session, mls::MlsClient& client, mls::Group& group,
                                   const common::Uuid& conversation_id, const FetchedMessage& message,
                                   LeafJudge& judge, SenderPins& pins, Batch& batch) {
  // A commit that has to wait is processed again by the next fetch, so the group goes back to its
  // state before it (processing spends the keys of an encrypted commit).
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
    if (!co_await apply_commit(session, client, group, *commit, conversation_id, message.id, judge, batch)) {
      mls::restore_storage(client, std::move(before));
      batch.deferred_commit = message.id;
      co_return false;
    }
  }
  co_return true;
}

// Runs the fetched messages through the group in the node's order. Fails only when the pinned
// names cannot be read.
Task<Result<Batch>> process_messages(Session& session, mls::MlsClient& client, mls::Group& group,
                                     const common::Uuid& conversation_id, std::span<const FetchedMessage> fetched,
                                     std::int64_t since, LeafJudge& judge) {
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
    if (!is_own_post(session, group, conversation_id, message)) {
      TIRNA_CO_TRY(const bool taken,
                   co_await process_message(session, client, group, conversation_id, message, judge, pins, batch));
      if (!taken) break;
    }
    batch.highest = std::max(batch.highest, message.id);
    ++batch.taken;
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
void apply_created_at(std::span<const FetchedMessage> fetched, std::vector<FetchedHistory>& history) {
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

// Saves the MLS entries the batch changed with its history rows and the new last-seen id, in one
// transaction; a batch that changed nothing writes nothing. When the write fails, the group goes
// back to `before_fetch`, so the next fetch processes the same messages instead of finding their
// keys spent.
Task<Result<void>> save_batch(Session& session, mls::MlsClient& client, const common::Uuid& conversation_id,
                              const Batch& batch, std::optional<std::int64_t> last_seen,
                              mls::StorageSnapshot before_fetch) {
  const auto changed = mls::unsaved_entries(client);
  auto saved = co_await save_fetched_history(session.store(), conversation_id, batch.history, last_seen, changed);
  if (!saved) {
    mls::restore_storage(client, std::move(before_fetch));
    co_return saved;
  }
  mls::mark_saved(client, changed);
  co_return saved;
}

// Processes and saves messages already fetched, the group loaded from the MLS state. The batch
// tells where and why it ended.
Task<Result<Batch>> process_and_save(Session& session, mls::MlsClient& client, const common::Uuid& conversation_id,
                                     std::span<const FetchedMessage> messages, std::int64_t since,
                                     LeafJudge& judge) {
  TIRNA_CO_TRY(auto group, load_boxed(client, conversation_id));
  auto before_fetch = mls::snapshot_storage(client, conversation_id.octets());
  auto processed = co_await process_messages(session, client, *group, conversation_id, messages, since, judge);
  if (!processed) {
    mls::restore_storage(client, std::move(before_fetch));
    co_return std::unexpected(std::move(processed).error());
  }
  Batch batch = *std::move(processed);
  apply_created_at(messages, batch.history);
  const auto last_seen = next_last_seen(batch, since);
  TIRNA_CO_CHECK(co_await save_batch(session, client, conversation_id, batch, last_seen, std::move(before_fetch)));
  if (last_seen) session.own_posts().forget_through(conversation_id, *last_seen);
  session.new_device_notices().with([&](auto& queue) { std::ranges::move(batch.notices, std::back_inserter(queue)); });
  co_return batch;
}

// One pass for a holder of the MLS mutex: fetched, processed and saved, every check asking the
// node as it goes.
Task<Result<Batch>> fetch_pass(Session& session, mls::MlsClient& client, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto fetched, co_await fetch_since_last_seen(session, conversation_id));
  if (!fetched.messages.empty()) TIRNA_CO_CHECK(co_await pin_listed_members(session, conversation_id));
  LeafJudge asking;
  co_return co_await process_and_save(session, client, conversation_id, fetched.messages, fetched.since, asking);
}

// The fetched messages still to go through, and the last-seen id this fetch left before them.
struct Unprocessed {
  std::vector<FetchedMessage> messages;
  std::int64_t since = 0;
};

// Processes what is left under the MLS mutex, checking commits on the judge's facts alone. When
// another fetch or a commit's catch-up moved the last-seen id meanwhile, the messages up to it
// were processed there and are left out here. What the batch went through is taken out of `left`.
Task<Result<Batch>> locked_pass(Session& session, const common::Uuid& conversation_id, Unprocessed& left,
                                LeafJudge& judge) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(const std::int64_t seen, co_await session.store().last_seen_message_id(conversation_id.to_string()));
  if (seen != left.since) {
    std::erase_if(left.messages, [&](const FetchedMessage& message) { return message.id <= seen; });
    left.since = seen;
  }
  TIRNA_CO_TRY(auto batch, co_await process_and_save(session, session.mls(held), conversation_id, left.messages,
                                                     left.since, judge));
  left.messages.erase(left.messages.begin(), left.messages.begin() + static_cast<std::ptrdiff_t>(batch.taken));
  left.since = next_last_seen(batch, left.since).value_or(left.since);
  co_return batch;
}

// Asks the node about the users the last pass could not check yet.
Task<void> fetch_wanted_facts(Session& session, LeafJudge& judge, session_detail::DeviceFacts& facts) {
  for (std::string& name : judge.wanted) {
    auto fetched = co_await session_detail::fetch_device_facts(session, name);
    facts.insert_or_assign(std::move(name), std::move(fetched));
  }
  judge.wanted.clear();
}

// One fetch of the messages, their processing in passes under the MLS mutex, and between passes
// the device facts a commit's check wants, asked for without the mutex.
Task<Result<Batch>> unlocked_pass(Session& session, const common::Uuid& conversation_id,
                                  std::vector<DecryptedMessage>& messages) {
  TIRNA_CO_TRY(auto fetched, co_await fetch_since_last_seen(session, conversation_id));
  if (!fetched.messages.empty()) TIRNA_CO_CHECK(co_await pin_listed_members(session, conversation_id));
  Unprocessed left{std::move(fetched.messages), fetched.since};
  session_detail::DeviceFacts facts;
  for (;;) {
    LeafJudge judge{.facts = &facts};
    TIRNA_CO_TRY(auto batch, co_await locked_pass(session, conversation_id, left, judge));
    std::ranges::move(batch.messages, std::back_inserter(messages));
    // Each round adds the facts of users not asked about before, so this ends.
    if (judge.wanted.empty()) co_return batch;
    co_await fetch_wanted_facts(session, judge, facts);
  }
}

// Passes until the conversation is read to its end; the messages of every saved pass go to
// `messages`. A Welcome that adds this device back is taken in under the MLS mutex.
Task<Result<void>> fetch_into(Session& session, const common::Uuid& conversation_id,
                              std::vector<DecryptedMessage>& messages) {
  for (;;) {
    TIRNA_CO_TRY(auto batch, co_await unlocked_pass(session, conversation_id, messages));
    if (!batch.removed_before) co_return Result<void>{};
    TIRNA_CO_TRY(auto held, co_await session.lock_mls());
    TIRNA_CO_TRY(auto rejoined, co_await accept_pending_welcome_for(session, held, conversation_id));
    if (!rejoined) co_return Result<void>{};
  }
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
  TIRNA_CO_CHECK(session.still_open());
  std::vector<DecryptedMessage> messages;
  auto done = co_await fetch_into(session, conversation_id, messages);
  // Messages an earlier pass saved are handed on; the next fetch meets the failure again.
  if (!done && messages.empty()) co_return std::unexpected(std::move(done).error());
  co_return messages;
}

}  // namespace tirna::core

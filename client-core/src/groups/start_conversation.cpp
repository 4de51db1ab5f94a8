/*
 * Opens a conversation with one user or with several. For one user it first looks for a stored
 * conversation that fits and falls back to creating a group with that single name. Creation claims
 * key packages, builds the group locally, registers it with the node, and then saves, publishes
 * and sends Welcomes. The look-up takes the MLS lock for itself, so it has to finish before
 * creation takes the same lock for its whole length.
 */
#include "tirna/core/groups/start_conversation.hpp"

#include <algorithm>

#include "mls_state.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/links.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;
namespace mls = crypto::mls;

// Changes A to Z only; other bytes, including those of UTF-8 letters, pass unchanged and so must
// match exactly in same_name.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Whether this device holds the group; the MLS mutex is held for the look-up only.
Task<bool> holds_group(Session& session, const common::Uuid& conversation_id) {
  // A lock that could not be taken counts as not holding the group.
  auto held = co_await session.lock_mls();
  co_return held && mls::load_group(session.mls(*held), conversation_id.octets()).has_value();
}

// Whether the stored conversation is the one with exactly `name` (the account alone for its own name).
Task<bool> is_conversation_with(Session& session, const StoredConversation& stored, std::string_view name) {
  // The stored name is compared first, so the lock and the member look-up are spent only on a
  // conversation that could match.
  if (!same_name(stored.peer_username, name)) co_return false;
  if (!co_await holds_group(session, stored.id)) co_return false;
  auto members = co_await conversation_member_usernames(session, stored.id);
  // Without a member list the match can't be confirmed, so the conversation is passed over.
  if (!members) co_return false;
  const auto is_self = [&](const auto& m) { return m.first == session.user_id(); };
  // For the account's own name the account must be the sole member; a group with others never
  // counts.
  if (same_name(name, session.username())) co_return members->size() == 1 && is_self(members->front());
  // A group of three is passed over even when its stored peer name matches.
  if (members->size() != 2) co_return false;
  const auto& first = (*members)[0];
  const auto& second = (*members)[1];
  // Members come in either order, so both places are tried for the account's id and for the name.
  co_return (is_self(first) || is_self(second)) && (same_name(first.second, name) || same_name(second.second, name));
}

}  // namespace

Task<common::Result<StartedConversation>> start_conversation(Session& session, std::string_view typed,
                                                             bool voice_encrypted) {
  TIRNA_CO_TRY(auto name, resolve_username(session, typed));
  TIRNA_CO_TRY(auto stored, co_await stored_conversations(session));
  for (const auto& conversation : stored) {
    if (co_await is_conversation_with(session, conversation, name)) {
      // The flag tells the caller whether the conversation is new: false for one found, true for
      // one created below.
      co_return StartedConversation{conversation.id, false};
    }
  }
  const std::vector<std::string> only{std::move(name)};
  TIRNA_CO_TRY(auto created, co_await start_group_conversation(session, only, voice_encrypted));
  co_return StartedConversation{created, true};
}

namespace {

// Stops at the first name that does not resolve, which is before any key package is claimed.
common::Result<std::vector<std::string>> resolve_all(const Session& session, const std::vector<std::string>& names) {
  std::vector<std::string> resolved;
  for (const auto& typed : names) {
    TIRNA_TRY(auto name, resolve_username(session, typed));
    resolved.push_back(std::move(name));
  }
  return resolved;
}

// Everything after the group exists in this device's MLS state.
Task<common::Result<void>> register_and_welcome(Session& session, const MlsHeld& held,
                                                const common::Uuid& conversation_id,
                                                const std::vector<std::string>& members,
                                                const mls::CreatedGroup& created,
                                                const std::vector<NewDevice>& devices, bool voice_encrypted) {
  // The node is asked first: if it refuses, the function returns before the save, the stored row
  // and the Welcomes.
  auto registered = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_conversation(api, token, conversation_id, members, voice_encrypted);
  });
  if (!registered) co_return registered;
  // Saved before anything is published, so the group state is in the store by the time other
  // devices can learn of the group.
  TIRNA_CO_CHECK(co_await groups_detail::save_mls(session, held));
  // Yields no result to check: a failed upload is only logged, and creation goes on.
  co_await publish_group_info(session, held, created.group, conversation_id);
  if (auto row = co_await session.store().upsert_conversation(conversation_id.to_string(), joined_names(members));
      !row) {
    co_return row;
  }
  co_return co_await send_welcome(session, devices, created.welcome, created.ratchet_tree, conversation_id);
}

Task<common::Result<common::Uuid>> create_group(Session& session, const MlsHeld& held,
                                                const std::vector<std::string>& members, bool voice_encrypted) {
  TIRNA_CO_TRY(auto claimed, co_await collect_key_packages(session, held, members));
  // The same 16 octets serve as conversation id and MLS group id; joined_group_passes relies on
  // that equality when another device joins.
  const common::Uuid conversation_id = common::Uuid::random_v4();
  auto created =
      mls::create_group_with_members(session.mls(held), conversation_id.octets(), std::move(claimed.key_packages));
  if (!created) co_return std::unexpected(std::move(created).error());
  TIRNA_CO_CHECK(co_await register_and_welcome(session, held, conversation_id, members, *created, claimed.devices,
                                               voice_encrypted));
  co_return conversation_id;
}

}  // namespace

Task<common::Result<common::Uuid>> start_group_conversation(Session& session, const std::vector<std::string>& names,
                                                            bool voice_encrypted) {
  // `held` stays in this frame until create_group finishes, and the steps below receive it by
  // reference instead of locking again.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  if (names.empty()) co_return common::fail(common::message_error("core-start-group-conversation-1"));
  TIRNA_CO_TRY(auto resolved, resolve_all(session, names));
  co_return co_await create_group(session, held, resolved, voice_encrypted);
}

}  // namespace tirna::core

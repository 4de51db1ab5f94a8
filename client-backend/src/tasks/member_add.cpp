/*
 * Adds a user's devices to a conversation's group with one commit and sees the later steps through
 * by way of a stored list. An add turns what the commit returned into a record, saves it, runs the
 * follow-up on it and then saves what is left. The periodic pass loads the same list and runs the
 * same follow-up on each record. Both take the MLS lock before loading and keep it until they
 * return, so one load, change and save of the list cannot interleave with the other's.
 */
#include "tasks/member_add.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/links.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;

// The whole list is one JSON array under this key, so each save rewrites all of it.
constexpr std::string_view kPendingAddsKey = "pending_member_adds";

// What is left of one add whose commit the node took.
struct PendingAdd {
  // Together with `username` this identifies a record; put_pending_add matches on both.
  common::Uuid conversation_id;
  std::string username;
  std::vector<core::NewDevice> devices;  // still without their Welcome
  // One Welcome and one tree serve all devices of the commit, so they are stored with the devices
  // for a later try. Both stay empty when there was no commit.
  common::Bytes welcome;
  common::Bytes ratchet_tree;
};

// A missing or mistyped field, a bad id or bad base64 rejects the whole entry, while a malformed
// device is skipped on its own.
std::optional<PendingAdd> read_pending_add(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto found = entry.find(key);
    // The type is checked first because get<std::string>() throws on a JSON value that is not a
    // string.
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto conversation = text("conversation");
  auto username = text("username");
  auto welcome = text("welcome");
  auto tree = text("ratchet_tree");
  auto devices = entry.find("devices");
  if (!conversation || !username || !welcome || !tree || devices == entry.end() || !devices->is_array()) {
    return std::nullopt;
  }
  auto id = common::Uuid::parse(*conversation);
  auto welcome_bytes = core::from_b64(*welcome);
  auto tree_bytes = core::from_b64(*tree);
  if (!id || !welcome_bytes || !tree_bytes) return std::nullopt;
  PendingAdd add{*id, std::move(*username), {}, std::move(*welcome_bytes), std::move(*tree_bytes)};
  for (const auto& device : *devices) {
    // Both keys must be known to exist before the lookups below: operator[] on a const JSON object
    // has no defined result for a missing key.
    if (!device.is_object() || !device.contains("username") || !device.contains("device")) continue;
    const auto& name = device["username"];
    const auto& device_id = device["device"];
    if (!name.is_string() || !device_id.is_string()) continue;
    if (auto parsed = common::Uuid::parse(device_id.get<std::string>())) {
      add.devices.push_back({name.get<std::string>(), *parsed});
    }
  }
  // A record with no devices is still valid: its Welcomes are out and the membership remains to be
  // posted.
  return add;
}

Task<Result<std::vector<PendingAdd>>> load_pending_adds(const core::Session& session) {
  TIRNA_CO_TRY(auto stored, co_await session.store().kv_get(kPendingAddsKey));
  std::vector<PendingAdd> pending;
  if (!stored || stored->empty()) co_return pending;
  // With exceptions turned off, broken text gives a discarded value, which is no array and so
  // fails the next check.
  const auto json = nlohmann::json::parse(common::as_text(*stored), nullptr, false);
  // An error rather than an empty list, because add_conversation_member saves after loading and
  // would overwrite what could not be read.
  if (!json.is_array()) co_return common::fail("pending member adds unreadable");
  for (const auto& entry : json) {
    if (auto add = read_pending_add(entry)) pending.push_back(std::move(*add));
  }
  co_return pending;
}

// An empty list is written as "[]", which load_pending_adds reads back as nothing pending.
Task<Result<void>> save_pending_adds(const core::Session& session, const std::vector<PendingAdd>& pending) {
  nlohmann::json json = nlohmann::json::array();
  for (const auto& add : pending) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : add.devices) {
      // Pairs that each begin with a string make nlohmann build an object here, not a nested
      // array.
      devices.push_back({{"username", device.username}, {"device", device.device_id.to_string()}});
    }
    json.push_back({{"conversation", add.conversation_id.to_string()},
                    {"username", add.username},
                    {"devices", std::move(devices)},
                    {"welcome", core::to_b64(add.welcome)},
                    {"ratchet_tree", core::to_b64(add.ratchet_tree)}});
  }
  const std::string text = json.dump();
  co_return co_await session.store().kv_put(kPendingAddsKey, common::as_bytes(text));
}

// The Welcome to each device still without it, one at a time so that a device that has it is
// never sent it again; then the membership. `add` keeps what is left; the first failure is
// returned after every device had its try.
Task<Result<void>> follow_up_add(core::Session& session, PendingAdd& add) {
  std::optional<common::Error> first_failure;
  std::vector<core::NewDevice> left;
  for (auto& device : add.devices) {
    // A list of one makes the result speak for this device alone. With devices A, B and C where B
    // fails, A and C are served, `left` holds B, and the next try sends to B only.
    const std::vector<core::NewDevice> one{device};
    auto sent = co_await core::send_welcome(session, one, add.welcome, add.ratchet_tree, add.conversation_id);
    if (sent) continue;
    if (!first_failure) first_failure = std::move(sent).error();
    left.push_back(std::move(device));
  }
  add.devices = std::move(left);
  // The membership is not posted while a device lacks its Welcome. A retry that starts with no
  // devices skips the loop and goes straight to the post.
  if (first_failure) co_return std::unexpected(std::move(*first_failure));
  const common::Uuid conversation_id = add.conversation_id;
  const std::string username = add.username;
  co_return co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_conversation_member(api, token, conversation_id, username);
  });
}

// Replaces the pending add of `conversation_id` and `username` by `add`, or drops it when none.
void put_pending_add(std::vector<PendingAdd>& pending, const common::Uuid& conversation_id, const std::string& username,
                 std::optional<PendingAdd> add) {
  // Erasing before adding keeps at most one record for each conversation and user.
  std::erase_if(pending, [&](const PendingAdd& kept) {
    return kept.conversation_id == conversation_id && kept.username == username;
  });
  if (add) pending.push_back(std::move(*add));
}

}  // namespace

Task<Result<void>> add_conversation_member(core::Session& session, const common::Uuid& conversation_id,
                                           std::string_view typed) {
  // A name that does not resolve ends the add before the lock is taken.
  TIRNA_CO_TRY(auto username, core::resolve_username(session, typed));
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_CHECK(co_await core::require_own_role_at_least(session, conversation_id, core::kModeratorRole));
  TIRNA_CO_TRY(auto claimed, co_await core::claim_key_packages_for_group(session, held, conversation_id, username));
  TIRNA_CO_TRY(auto committed, co_await core::commit_with_retry(session, held, conversation_id,
                                                                core::add_devices_change(std::move(claimed.key_packages))));
  // When the call succeeds without a commit, the record keeps no devices, so the follow-up has
  // just the membership to post.
  PendingAdd add{conversation_id, username, {}, {}, {}};
  if (committed) {
    add.devices = std::move(claimed.devices);
    add.welcome = std::move(committed->welcome);
    add.ratchet_tree = std::move(committed->ratchet_tree);
  }
  // Kept before the first request, so that neither a failure nor an end of the program in between
  // loses it.
  TIRNA_CO_TRY(auto pending, co_await load_pending_adds(session));
  // `add` is copied here because follow_up_add still works on the local one and trims its devices.
  put_pending_add(pending, conversation_id, username, add);
  TIRNA_CO_CHECK(co_await save_pending_adds(session, pending));
  auto followed = co_await follow_up_add(session, add);
  // Success removes the record; failure replaces the full one saved above by one with just the
  // devices still unserved.
  put_pending_add(pending, conversation_id, username, followed ? std::nullopt : std::optional<PendingAdd>(std::move(add)));
  TIRNA_CO_CHECK(co_await save_pending_adds(session, pending));
  co_return followed;
}

Task<Result<std::vector<FailedMemberAdd>>> finish_pending_member_adds(core::Session& session) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto pending, co_await load_pending_adds(session));
  // With nothing pending the pass ends here, without writing to the store.
  if (pending.empty()) co_return std::vector<FailedMemberAdd>{};
  std::vector<FailedMemberAdd> failed;
  std::vector<PendingAdd> still;
  for (auto& add : pending) {
    auto followed = co_await follow_up_add(session, add);
    // A finished record is left out of `still`, and the save after the loop thereby drops it.
    if (followed) continue;
    // Logged before the next two lines move the error and the record away.
    common::write_diagnostic("[members] добавление " + add.username + " в " + add.conversation_id.to_string() +
                             " не закончено: " + followed.error().chain_text());
    failed.push_back({add.conversation_id, std::move(followed).error()});
    // follow_up_add has already cut the devices down to the unserved ones, so the next pass does
    // not repeat a Welcome that went out.
    still.push_back(std::move(add));
  }
  TIRNA_CO_CHECK(co_await save_pending_adds(session, still));
  co_return failed;
}

}  // namespace tirna::backend

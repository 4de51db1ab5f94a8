#include "device_check.hpp"

#include <algorithm>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/pinned_keys.hpp"
#include "tirna/crypto/device_cert.hpp"

namespace tirna::core::session_detail {
namespace {

using platform::async::Task;

// The user a leaf's credential names on this node; none (and a diagnostic) for another node's,
// and for a member's leaf that now names someone else: whoever a member is stays who it is.
std::optional<std::string> leaf_user(const Session& session, const crypto::mls::NewLeaf& leaf) {
  if (leaf.replaced_identity && *leaf.replaced_identity != leaf.identity) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + leaf.identity + ": участник " + *leaf.replaced_identity +
                             " сменил имя");
    return std::nullopt;
  }
  auto name = crypto::mls::credential_username(common::as_bytes(leaf.identity), session.server_name());
  if (!name) common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + leaf.identity + ": чужой узел");
  return name;
}

bool verified_before(Session& session, const VerifiedLeaf& key) {
  return session.verified_leaves().with([&](const auto& verified) { return verified.contains(key); });
}

Task<LeafCheck> judge_leaf(Session& session, const crypto::mls::NewLeaf& leaf, const std::string& name,
                           const UserDeviceFacts& facts) {
  if (!facts.devices) {
    common::write_diagnostic("[devices] устройства " + name + " не получены (" + facts.devices.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  const auto device = std::ranges::find_if(
      *facts.devices, [&](const UserDevice& d) { return std::ranges::equal(d.signature_pubkey, leaf.signature_key); });
  if (device == facts.devices->end()) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + name + ": нет такого действующего устройства");
    co_return LeafCheck::rejected;
  }
  if (!facts.identity_key) {
    // A key the node swapped in is never trusted, but the commit waits: a proof of the change
    // may still be published.
    if (facts.identity_key.error().find<IdentityKeyRefused>() != nullptr) co_return LeafCheck::key_refused;
    common::write_diagnostic("[devices] ключ-личность " + name + " не получен (" + facts.identity_key.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  if (!*facts.identity_key) co_return LeafCheck::rejected;

  const std::string address = common::user_address_text(name, session.server_name());
  if (!crypto::verify_device_cert(**facts.identity_key, common::as_bytes(address), leaf.signature_key, device->cert)) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + name + ": сертификат устройства не подписан его ключом");
    co_return LeafCheck::rejected;
  }
  if (auto pinned = co_await pin_identity_key(session, name, **facts.identity_key); !pinned) {
    common::write_diagnostic("[devices] ключ-личность " + name + " не сохранён (" + pinned.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  session.verified_leaves().with([&](auto& verified) { verified.emplace(leaf.identity, leaf.signature_key); });
  co_return LeafCheck::accepted;
}

void note_refused(const Session& session, const crypto::mls::NewLeaf& leaf, LeafCheck verdict,
                  std::string* refused_user) {
  if (verdict != LeafCheck::key_refused || refused_user == nullptr) return;
  *refused_user = crypto::mls::credential_username(common::as_bytes(leaf.identity), session.server_name()).value_or("");
}

Task<LeafCheck> check_leaf(Session& session, const crypto::mls::NewLeaf& leaf) {
  const auto name = leaf_user(session, leaf);
  if (!name) co_return LeafCheck::rejected;
  if (verified_before(session, {leaf.identity, leaf.signature_key})) co_return LeafCheck::accepted;
  const UserDeviceFacts facts = co_await fetch_device_facts(session, *name);
  co_return co_await judge_leaf(session, leaf, *name, facts);
}

}  // namespace

Task<UserDeviceFacts> fetch_device_facts(Session& session, std::string_view username) {
  auto devices = co_await authed_request(
      session, [&](const NodeApi& api, std::string_view token) { return get_user_devices(api, token, username); });
  if (!devices) co_return UserDeviceFacts{std::move(devices), std::optional<common::Bytes>{}};
  auto identity_key = co_await checked_identity_key(session, username);
  co_return UserDeviceFacts{std::move(devices), std::move(identity_key)};
}

Task<LeafCheck> check_new_leaves(Session& session, const std::vector<crypto::mls::NewLeaf>& leaves,
                                 std::string* refused_user) {
  for (const auto& leaf : leaves) {
    const LeafCheck verdict = co_await check_leaf(session, leaf);
    note_refused(session, leaf, verdict, refused_user);
    if (verdict != LeafCheck::accepted) co_return verdict;
  }
  co_return LeafCheck::accepted;
}

Task<LeafCheck> check_new_leaves_against(Session& session, const std::vector<crypto::mls::NewLeaf>& leaves,
                                         const DeviceFacts& facts, std::vector<std::string>& wanted,
                                         std::string* refused_user) {
  bool unknown = false;
  for (const auto& leaf : leaves) {
    const auto name = leaf_user(session, leaf);
    if (!name) co_return LeafCheck::rejected;
    if (verified_before(session, {leaf.identity, leaf.signature_key})) continue;
    const auto known = facts.find(*name);
    if (known == facts.end()) {
      if (std::ranges::find(wanted, *name) == wanted.end()) wanted.push_back(*name);
      unknown = true;
      continue;
    }
    const LeafCheck verdict = co_await judge_leaf(session, leaf, *name, known->second);
    note_refused(session, leaf, verdict, refused_user);
    if (verdict != LeafCheck::accepted) co_return verdict;
  }
  co_return unknown ? LeafCheck::unknown : LeafCheck::accepted;
}

}  // namespace tirna::core::session_detail

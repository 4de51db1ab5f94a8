/*
 * Decides whether the devices a commit adds may join, taking the leaves one by one until one is
 * not accepted. check_leaf follows a chain from the credential's login name to the node's device
 * list, the user's identity key and the device certificate. A definite mismatch rejects the leaf,
 * while a failed request or a failed save of the key defers it. Leaves that pass go into the
 * session's verified set, which later checks consult before asking the node.
 */
#include "device_check.hpp"

#include <algorithm>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/pinned_keys.hpp"
#include "tirna/crypto/device_cert.hpp"

namespace tirna::core::session_detail {
namespace {

using platform::async::Task;

Task<LeafCheck> check_leaf(Session& session, const crypto::mls::NewLeaf& leaf) {
  const auto name = crypto::mls::credential_username(common::as_bytes(leaf.identity), session.server_name());
  if (!name) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + leaf.identity + ": чужой узел");
    co_return LeafCheck::rejected;
  }
  // Identity and signature key are remembered as a pair, so a known user with a new key goes
  // through the full check.
  VerifiedLeaf key{leaf.identity, leaf.signature_key};
  if (session.verified_leaves().with([&](const auto& verified) { return verified.contains(key); })) {
    co_return LeafCheck::accepted;
  }

  auto devices = co_await authed_request(
      session, [&](const NodeApi& api, std::string_view token) { return get_user_devices(api, token, *name); });
  if (!devices) {
    common::write_diagnostic("[devices] устройства " + *name + " не получены (" + devices.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  const auto device = std::ranges::find_if(
      *devices, [&](const UserDevice& d) { return std::ranges::equal(d.signature_pubkey, leaf.signature_key); });
  if (device == devices->end()) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + *name + ": нет такого действующего устройства");
    co_return LeafCheck::rejected;
  }

  auto identity_key = co_await checked_identity_key(session, *name);
  if (!identity_key) {
    // A key the node swapped in is never trusted, but the commit waits: a proof of the change
    // may still be published.
    if (identity_key.error().find<IdentityKeyRefused>() != nullptr) co_return LeafCheck::key_refused;
    common::write_diagnostic("[devices] ключ-личность " + *name + " не получен (" + identity_key.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  // The lookup succeeded but gave no key, so there is nothing to verify the certificate with; this
  // is a rejection, not a deferral.
  if (!*identity_key) co_return LeafCheck::rejected;

  // The certificate is checked against the user's address, built from login name and server name,
  // not against the bare login name.
  const std::string address = common::user_address_text(*name, session.server_name());
  if (!crypto::verify_device_cert(**identity_key, common::as_bytes(address), leaf.signature_key, device->cert)) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ лист " + *name + ": сертификат устройства не подписан его ключом");
    co_return LeafCheck::rejected;
  }
  // Pinning comes after the certificate check, so a key that did not sign this device is not
  // pinned from here. If the save fails, the leaf is not remembered either, and a later check
  // repeats the whole chain.
  if (auto pinned = co_await pin_identity_key(session, *name, **identity_key); !pinned) {
    common::write_diagnostic("[devices] ключ-личность " + *name + " не сохранён (" + pinned.error().text() +
                             ") — лист не проверен");
    co_return LeafCheck::deferred;
  }
  session.verified_leaves().with([&](auto& verified) { verified.insert(std::move(key)); });
  co_return LeafCheck::accepted;
}

}  // namespace

Task<LeafCheck> check_new_leaves(Session& session, const std::vector<crypto::mls::NewLeaf>& leaves,
                                 std::string* refused_user) {
  for (const auto& leaf : leaves) {
    const LeafCheck verdict = co_await check_leaf(session, leaf);
    // The empty fallback is not reached in practice: check_leaf rejects a leaf whose identity
    // yields no name before it can answer key_refused.
    if (verdict == LeafCheck::key_refused && refused_user != nullptr) {
      *refused_user = crypto::mls::credential_username(common::as_bytes(leaf.identity), session.server_name()).value_or("");
    }
    // Leaves accepted before this one stay remembered: if A passes and B is deferred, the next
    // check asks the node only about B.
    if (verdict != LeafCheck::accepted) co_return verdict;
  }
  // A commit that adds no leaves also ends here and is accepted.
  co_return LeafCheck::accepted;
}

}  // namespace tirna::core::session_detail

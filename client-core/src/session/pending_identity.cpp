/*
 * Keeps a login's signing key in a store slot of its own and decides which key a sign-in uses. The
 * node's answer for the username settles it: a pending key the node holds becomes the account's
 * key, and a pending key is dropped once the node is seen to hold the current one. Without such an
 * answer the current key is used and the pending one stays stored.
 */
#include "tirna/core/session/pending_identity.hpp"

#include <algorithm>

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/sign_in.hpp"
#include "tirna/core/store/kv_view.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

Task<Result<std::optional<crypto::Identity>>> pending_identity(const Store& store) {
  TIRNA_CO_TRY(auto stored, co_await store.kv_get(kPendingLoginSigningKey));
  // drop_pending_identity writes an empty value instead of removing the entry, so empty has to
  // mean the same as absent here.
  if (!stored || stored->empty()) co_return std::nullopt;
  common::Bytes& seed = *stored;
  const bool valid = seed.size() == crypto::Identity::kSeedSize;
  std::optional<crypto::Identity> identity;
  if (valid) identity = crypto::Identity::from_seed(crypto::Seed(seed.data(), crypto::Identity::kSeedSize));
  // Wiped after the identity is built and before either exit, so the raw seed does not stay in
  // this buffer even when its length is wrong.
  common::secure_zero(seed.data(), seed.size());
  if (!valid) co_return common::fail(common::message_error("crypto-identity-load-or-create-1"));
  co_return std::move(identity);
}

bool holds(const std::optional<common::Bytes>& node_key, const crypto::Identity& identity) {
  return node_key && std::ranges::equal(*node_key, identity.public_key());
}

}  // namespace

Task<Result<void>> keep_pending_identity(const Store& store, const crypto::Identity& identity) {
  StoreKvView kv(store);
  co_return co_await crypto::identity::save(kv, identity, kPendingLoginSigningKey);
}

Task<Result<void>> drop_pending_identity(const Store& store) { co_return co_await store.kv_put(kPendingLoginSigningKey, {}); }

Task<Result<void>> store_account_identity(const Store& store, const crypto::Identity& identity) {
  StoreKvView kv(store);
  // Saved under the account's key before the pending slot is emptied: a failure between the two
  // steps leaves the identity in both places, not in neither.
  TIRNA_CO_CHECK(co_await crypto::identity::save(kv, identity));
  co_return co_await drop_pending_identity(store);
}

Task<Result<crypto::Identity>> identity_for_sign_in(const NodeApi& api, const Store& store, std::string_view username) {
  StoreKvView kv(store);
  TIRNA_CO_TRY(auto current, co_await crypto::identity::load_or_create(kv));
  TIRNA_CO_TRY(auto pending, co_await pending_identity(store));
  if (!pending) co_return std::move(current);
  auto node_key = co_await get_identity_pubkey(api, username);
  // A failed request does not stop the sign-in, and the pending key is kept for a later attempt to
  // settle.
  if (!node_key) co_return std::move(current);
  if (holds(*node_key, *pending)) {
    TIRNA_CO_CHECK(co_await store_account_identity(store, *pending));
    co_return std::move(*pending);
  }
  if (holds(*node_key, current)) TIRNA_CO_CHECK(co_await drop_pending_identity(store));
  co_return std::move(current);
}

}  // namespace tirna::core

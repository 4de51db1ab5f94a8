#pragma once
// The identity a password change has made but the node may not have taken yet. It is stored
// (sealed, like the account's key) before the node is asked to switch, so that a lost answer or a
// crash in between never leaves the profile without the key the node holds.

#include <optional>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

inline constexpr std::string_view kPendingLoginSigningKey = "pending_login_signing_key";

platform::async::Task<common::Result<void>> keep_pending_identity(const Store& store, const crypto::Identity& identity);
// Empties the entry: the node has refused the change, or another key proved to be the node's.
platform::async::Task<common::Result<void>> drop_pending_identity(const Store& store);
// The identity the node holds becomes the account's stored key, and any pending one is dropped.
platform::async::Task<common::Result<void>> store_account_identity(const Store& store, const crypto::Identity& identity);

// The identity a sign-in with the stored key uses: the account's stored key (made when there is
// none), unless a pending identity waits and the node holds that one's key for `username`, which
// is then adopted. A pending identity whose change the node never took is dropped once the node
// shows the stored key; when the node's key cannot be read the stored key is used and the pending
// one kept for the next sign-in.
platform::async::Task<common::Result<crypto::Identity>> identity_for_sign_in(const NodeApi& api, const Store& store,
                                                                              std::string_view username);

}  // namespace tirna::core

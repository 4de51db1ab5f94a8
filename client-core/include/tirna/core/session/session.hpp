#pragma once
// The signed-in connection to one node, shared by reference count between the backend and its
// tasks. This is its core: the API handle, the account (identity, user id, login name) and the
// bearer token with the locks around it; sign-in completion builds it and adds the device, the
// store and the caches.

#include <shared_mutex>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/net/token_source.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/rw_lock.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session final : public TokenSource {
 public:
  // What a completed sign-in hands over.
  struct SignedIn {
    NodeApi api;
    crypto::Identity identity;
    common::Uuid user_id;
    std::string username;  // the login name as the user gave it
    std::string token;
  };

  explicit Session(SignedIn signed_in);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const NodeApi& api() const noexcept { return api_; }
  const common::Uuid& user_id() const noexcept { return user_id_; }
  const std::string& username() const noexcept { return username_; }

  // A copy of the bearer token; waits only while a new one is being stored.
  platform::async::Task<std::string> current_token() override;
  // Stores a new bearer token. Only a holder of relogin_lock() may call it.
  platform::async::Task<void> replace_token(std::string token);

  // Held by whoever signs in again or replaces the account key and token, across its requests.
  platform::async::Mutex& relogin_lock() noexcept { return relogin_lock_; }

  // The account identity's signature of exactly `message`.
  crypto::Signature sign(common::ByteView message) const;

 private:
  NodeApi api_;
  common::Uuid user_id_;
  std::string username_;

  // Held only while one signature is made or the key replaced, never across a wait.
  mutable std::shared_mutex identity_lock_;
  crypto::Identity identity_;

  // Held only to copy or swap the text.
  platform::async::RwLock token_lock_;
  std::string token_;

  platform::async::Mutex relogin_lock_;
};

}  // namespace tirna::core

#pragma once
// The signed-in connection to one node, shared by reference count between the backend and its
// tasks: the API handle, the account (identity, user id, login name) and the bearer token, this
// device (its id and MLS state), the profile's store, the node's name, and the small caches the
// session's operations share. Sign-in completion (finish_connect) builds it.
//
// Locks, in the order they are taken: the MLS mutex, then the re-login mutex, then the token or
// the identity. The MLS and re-login mutexes may be held across waits; the token only to copy or
// swap its text; the identity and every cache only for one look-up, insert, copy or swap.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/net/token_source.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/session/own_posts.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/mls/client.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/rw_lock.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// A value behind a blocking mutex, reached only through one short call that cannot wait.
template <class T>
class Guarded {
 public:
  template <class F>
  auto with(F&& body) {
    std::lock_guard held(mutex_);
    return body(value_);
  }
  template <class F>
  auto with(F&& body) const {
    std::lock_guard held(mutex_);
    return body(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// Proof that the caller holds the session's MLS mutex. The operations that change MLS state have
// a form that takes it, for callers that already hold the mutex (the mutex is not re-entrant).
class MlsHeld {
 public:
  MlsHeld(MlsHeld&&) noexcept = default;
  MlsHeld& operator=(MlsHeld&&) noexcept = default;

 private:
  friend class Session;
  explicit MlsHeld(platform::async::Mutex::Guard guard) : guard_(std::move(guard)) {}
  platform::async::Mutex::Guard guard_;
};

// A user who already had a device in a conversation and whose further device a merged commit
// brought in.
struct NewDeviceNotice {
  std::string username;
  common::Uuid conversation_id;
  bool operator==(const NewDeviceNotice&) const = default;
};

// Users whose identity key the node changed with no proof, in the conversations where a commit
// waits on it: each pair is queued once per session, for the user to be told.
struct KeyRefusals {
  std::set<std::pair<std::string, common::Uuid>> told;
  std::vector<NewDeviceNotice> queued;
};

// A leaf that passed the full device check in this session: its credential identity and its
// signature key.
using VerifiedLeaf = std::pair<std::string, common::Bytes>;

// One owner's avatar as last fetched: when, and the image (none: the owner has none).
struct AvatarEntry {
  std::chrono::steady_clock::time_point fetched_at;
  std::optional<common::Bytes> image;
};
// Shared by the cache and every call that uses it; `entry` is read and written only under `lock`.
struct AvatarSlot {
  platform::async::Mutex lock;
  std::optional<AvatarEntry> entry;
};
using AvatarKey = std::pair<AvatarOwner, common::Uuid>;

class Session final : public TokenSource {
 public:
  // What a completed sign-in hands over.
  struct SignedIn {
    NodeApi api;
    crypto::Identity identity;
    common::Uuid user_id;
    std::string username;  // the login name as the user gave it
    std::string token;
    common::Uuid device_id;
    std::string server_name;  // the node's own name, the host of every user address on it
    std::filesystem::path files_dir;
    Store store;
    crypto::mls::MlsClient mls;
  };

  explicit Session(SignedIn signed_in);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() override;

  const NodeApi& api() const noexcept { return api_; }
  const common::Uuid& user_id() const noexcept { return user_id_; }
  const std::string& username() const noexcept { return username_; }
  const common::Uuid& device_id() const noexcept { return device_id_; }
  const std::string& server_name() const noexcept { return server_name_; }
  const std::filesystem::path& files_dir() const noexcept { return files_dir_; }
  const Store& store() const noexcept { return store_; }
  // The file transfers in progress (uploads by their caller's id, downloads by blob id).
  Transfers& transfers() noexcept { return transfers_; }

  // A copy of the bearer token; waits only while a new one is being stored.
  platform::async::Task<std::string> current_token() override;
  // Stores a new bearer token. Only a holder of relogin_lock() may call it.
  platform::async::Task<void> replace_token(std::string token);

  // Held by whoever signs in again or replaces the account key and token, across its requests.
  platform::async::Mutex& relogin_lock() noexcept { return relogin_lock_; }

  // The account identity's signature of exactly `message`.
  crypto::Signature sign(common::ByteView message) const;
  crypto::PublicKey identity_public_key() const;
  // Puts the account's new identity in place of the old. Only a holder of relogin_lock() may call it.
  void replace_identity(crypto::Identity identity);
  // Whether `phrase` is the account identity's recovery phrase.
  bool is_recovery_phrase(std::string_view phrase) const;

  // Waits for the MLS mutex; fails with "core-session-ended-1" once the session has ended, so an
  // ended session changes no MLS state and writes no history any more.
  platform::async::Task<common::Result<MlsHeld>> lock_mls();
  crypto::mls::MlsClient& mls(const MlsHeld&) noexcept { return mls_; }

  Guarded<std::vector<NewDeviceNotice>>& new_device_notices() noexcept { return new_device_notices_; }
  Guarded<std::set<VerifiedLeaf>>& verified_leaves() noexcept { return verified_leaves_; }
  Guarded<KeyRefusals>& key_refusals() noexcept { return key_refusals_; }
  Guarded<std::unordered_map<common::Uuid, std::string>>& display_names() noexcept { return display_names_; }
  const Guarded<std::unordered_map<common::Uuid, std::string>>& display_names() const noexcept {
    return display_names_;
  }
  Guarded<std::optional<std::unordered_set<common::Uuid>>>& blocked_ids_cache() noexcept {
    return blocked_ids_cache_;
  }
  Guarded<std::map<AvatarKey, std::shared_ptr<AvatarSlot>>>& avatars() noexcept { return avatars_; }
  // Messages fetched while a commit caught up with its group, by conversation, in arrival order,
  // until the background sync takes a conversation's list out and hands them on.
  Guarded<std::unordered_map<common::Uuid, std::vector<DecryptedMessage>>>& pending_fetched() noexcept {
    return pending_fetched_;
  }
  // The ids of this device's posts that no fetch has passed yet.
  OwnPosts& own_posts() noexcept { return own_posts_; }
  // When this session last started catching up on the conversations the node lists for it.
  Guarded<std::optional<std::chrono::steady_clock::time_point>>& last_device_sync() noexcept {
    return last_device_sync_;
  }

  // Ends the session (sign-out, or another sign-in taking its place): its notification task
  // stops, MLS work in progress is waited for, and later MLS work is refused.
  platform::async::Task<void> end();
  bool ended() const noexcept { return ended_.load(); }
  // "core-session-ended-1" once the session has ended, for work that must not begin then.
  common::Result<void> still_open() const;
  // The notification task of this session, stopped when the session ends or is dropped.
  void attach_listener(platform::async::TaskHandle listener);

 private:
  NodeApi api_;
  common::Uuid user_id_;
  std::string username_;
  common::Uuid device_id_;
  std::string server_name_;
  std::filesystem::path files_dir_;
  Store store_;

  // Held only while one signature is made, the key copied or the phrase compared; never across a wait.
  mutable std::shared_mutex identity_lock_;
  crypto::Identity identity_;

  // Held only to copy or swap the text.
  platform::async::RwLock token_lock_;
  std::string token_;

  platform::async::Mutex relogin_lock_;

  // Every change of `mls_` happens under it.
  platform::async::Mutex mls_lock_;
  crypto::mls::MlsClient mls_;

  Guarded<std::vector<NewDeviceNotice>> new_device_notices_;
  Guarded<std::set<VerifiedLeaf>> verified_leaves_;
  Guarded<KeyRefusals> key_refusals_;
  Guarded<std::unordered_map<common::Uuid, std::string>> display_names_;
  Guarded<std::optional<std::unordered_set<common::Uuid>>> blocked_ids_cache_;
  Guarded<std::map<AvatarKey, std::shared_ptr<AvatarSlot>>> avatars_;
  Guarded<std::unordered_map<common::Uuid, std::vector<DecryptedMessage>>> pending_fetched_;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> last_device_sync_;
  OwnPosts own_posts_;
  Transfers transfers_;

  std::atomic<bool> ended_{false};
  Guarded<std::optional<platform::async::TaskHandle>> listener_;
};

// The account's own address on its node: its login name, "@", the node's name in lower case.
std::string user_address_text_of(const Session& session);

// The queued new-device notices; the queue is left empty.
std::vector<NewDeviceNotice> take_queued_items(Session& session);

}  // namespace tirna::core

#pragma once
// The device's MLS state: one storage map holding every group, the private keys behind the
// published key packages and the signer, loaded from and saved to the profile's key-value store,
// where each entry of the map is stored on its own.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/mls/leaf_node.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::crypto::mls {

// Key-value entries of the MLS state. Under kStorageKey, profiles written before the entries were
// stored one by one hold the whole map as one blob; the first load moves it into the entries and
// leaves the value empty.
inline constexpr std::string_view kStorageKey = "mls_storage";
inline constexpr std::string_view kSignerPublicKeyKey = "mls_signer_pubkey";

// The storage map behind a reader-writer lock. Every access goes through `read` or `write`, so the
// lock is never held beyond one call.
class Provider {
 public:
  explicit Provider(platform::mls::StorageMap map = {});

  template <class F>
  auto read(F&& body) const {
    std::shared_lock guard(*lock_);
    return body(static_cast<const platform::mls::Storage&>(storage_));
  }
  template <class F>
  auto write(F&& body) {
    std::unique_lock guard(*lock_);
    return body(storage_);
  }

 private:
  std::unique_ptr<std::shared_mutex> lock_;
  platform::mls::Storage storage_;
};

struct MlsClient {
  Provider provider;
  platform::mls::SignatureKeyPair signer;
  platform::mls::Credential credential;  // basic, with the caller's identity bytes
  common::Bytes signature_key;           // the signer's public key
};

// One group's stored state at one instant (nothing when the group was not stored then).
// Restoring it puts back that group only, so other groups and newer key packages keep their
// progress.
struct StorageSnapshot {
  common::Bytes group_id;
  std::optional<common::SecretBytes> state;
};

// The store and the identity bytes are borrowed until the returned task has finished.
platform::async::Task<common::Result<MlsClient>> load_or_create(KvStore& store, common::ByteView identity);
// Throws the stored MLS state away and starts afresh with a new signer.
platform::async::Task<common::Result<MlsClient>> recreate(KvStore& store, common::ByteView identity);
// Writes the entries changed since the last save, all at once; nothing when none changed.
platform::async::Task<common::Result<void>> save_storage(MlsClient& client, KvStore& store);

// The entries changed since they were last saved, for a caller that writes them together with
// rows of its own; once written, mark_saved takes them off the list. An entry changed again in
// between stays on it.
std::vector<MlsEntry> unsaved_entries(const MlsClient& client);
void mark_saved(MlsClient& client, std::span<const MlsEntry> saved);

// The whole map as one blob (the form of kStorageKey); it holds key material, so it wipes itself
// when dropped.
common::SecretBytes serialize_storage(const MlsClient& client);
common::SecretBytes serialize_storage_map(const platform::mls::StorageMap& map);
common::Result<platform::mls::StorageMap> deserialize_storage_map(common::ByteView blob);
common::Result<Provider> deserialize_storage(common::ByteView blob);
Provider new_storage();

StorageSnapshot snapshot_storage(const MlsClient& client, common::ByteView group_id);
void restore_storage(MlsClient& client, StorageSnapshot snapshot);

common::Bytes signer_public_key(const MlsClient& client);
// The user name of a credential identity on `host`, or nothing.
std::optional<std::string> credential_username(common::ByteView identity, std::string_view host);

}  // namespace tirna::crypto::mls

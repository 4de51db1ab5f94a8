#pragma once
// The MLS layer's whole state as one map of byte strings, so a client can copy it, put a copy
// back and save it as it stands. Keys are a kind tag and an identifier; the layer owns both
// encodings. Values hold key material and are wiped when dropped.
//
// Kept here: signature key pairs and HPKE private keys (key-package init keys and leaf
// encryption keys), each under its public key; this device's key packages under their
// KeyPackageRef; and each group's state under its group id.
//
// The map notes which entries changed (a new value, or gone) until the caller marks them saved,
// so a client saves only those. Writing an entry's own value again is no change.

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::platform::mls {

using StorageMap = std::map<Bytes, SecretBytes>;

enum class StorageKind : std::uint8_t {
  signature_key_pair = 1,
  hpke_private_key = 2,
  key_package = 3,
  group = 4,
};

// The map key of entry `id` of `kind`.
Bytes storage_key(StorageKind kind, ByteView id);

class Storage {
 public:
  Storage() = default;
  explicit Storage(StorageMap map) : map_(std::move(map)) {}

  const StorageMap& map() const noexcept { return map_; }
  // Replaces the whole content, as when a snapshot is put back.
  void replace(StorageMap map);

  // The keys of the entries changed since they were last marked saved.
  const std::set<Bytes>& changed() const noexcept { return changed_; }
  void mark_saved(const Bytes& key) { changed_.erase(key); }

  void put_signature_key_pair(const SignatureKeyPair& pair);
  // The pair whose public key is `public_key`; nothing when absent or damaged.
  std::optional<SignatureKeyPair> signature_key_pair(ByteView public_key) const;

  void put_hpke_private_key(ByteView public_key, ByteView private_key);
  std::optional<SecretBytes> hpke_private_key(ByteView public_key) const;
  void erase_hpke_private_key(ByteView public_key);

  // An encoded KeyPackage under its reference.
  void put_key_package(ByteView ref, ByteView encoded);
  std::optional<Bytes> key_package(ByteView ref) const;
  void erase_key_package(ByteView ref);

  // An encoded group state under its group id.
  void put_group(ByteView group_id, SecretBytes state);
  std::optional<SecretBytes> group(ByteView group_id) const;
  void erase_group(ByteView group_id);

 private:
  void put(Bytes key, SecretBytes value);
  void erase(const Bytes& key);

  StorageMap map_;
  std::set<Bytes> changed_;
};

// The whole map as one byte string and back, for saving across restarts. The bytes hold key
// material.
SecretBytes encode_storage_map(const StorageMap& map);
Result<StorageMap> decode_storage_map(ByteView bytes);

}  // namespace tirna::platform::mls

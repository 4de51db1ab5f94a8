#pragma once
// The MLS layer's whole state as one map of byte strings, so a client can copy it, put a copy
// back and save it as it stands. Keys are a kind tag and an identifier; the layer owns both
// encodings. Values hold key material and are wiped when dropped.
//
// Kept here: signature key pairs and HPKE private keys (key-package init keys and leaf
// encryption keys), each under its public key. Groups add their own kinds.

#include <cstdint>
#include <map>
#include <optional>

#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::platform::mls {

using StorageMap = std::map<Bytes, SecretBytes>;

enum class StorageKind : std::uint8_t {
  signature_key_pair = 1,
  hpke_private_key = 2,
};

// The map key of entry `id` of `kind`.
Bytes storage_key(StorageKind kind, ByteView id);

class Storage {
 public:
  Storage() = default;
  explicit Storage(StorageMap map) : map_(std::move(map)) {}

  const StorageMap& map() const noexcept { return map_; }
  // Replaces the whole content, as when a snapshot is put back.
  void replace(StorageMap map) { map_ = std::move(map); }

  void put_signature_key_pair(const SignatureKeyPair& pair);
  // The pair whose public key is `public_key`; nothing when absent or damaged.
  std::optional<SignatureKeyPair> signature_key_pair(ByteView public_key) const;

  void put_hpke_private_key(ByteView public_key, ByteView private_key);
  std::optional<SecretBytes> hpke_private_key(ByteView public_key) const;
  void erase_hpke_private_key(ByteView public_key);

 private:
  StorageMap map_;
};

}  // namespace tirna::platform::mls

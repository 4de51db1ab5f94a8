#include "tirna/platform/mls/storage.hpp"

namespace tirna::platform::mls {

Bytes storage_key(StorageKind kind, ByteView id) {
  Writer w;
  w.u8(static_cast<std::uint8_t>(kind));
  w.opaque(id);
  return w.take();
}

void Storage::put_signature_key_pair(const SignatureKeyPair& pair) {
  map_[storage_key(StorageKind::signature_key_pair, pair.public_key)] = pair.private_key;
}

std::optional<SignatureKeyPair> Storage::signature_key_pair(ByteView public_key) const {
  const auto found = map_.find(storage_key(StorageKind::signature_key_pair, public_key));
  if (found == map_.end()) return std::nullopt;
  auto pair = signature_key_pair_from_seed(found->second);
  // A stored seed that does not give back its public key is not the pair asked for.
  if (!pair || pair->public_key != Bytes(public_key.begin(), public_key.end())) return std::nullopt;
  return std::move(*pair);
}

void Storage::put_hpke_private_key(ByteView public_key, ByteView private_key) {
  map_[storage_key(StorageKind::hpke_private_key, public_key)] = SecretBytes(private_key.begin(), private_key.end());
}

std::optional<SecretBytes> Storage::hpke_private_key(ByteView public_key) const {
  const auto found = map_.find(storage_key(StorageKind::hpke_private_key, public_key));
  if (found == map_.end()) return std::nullopt;
  return found->second;
}

void Storage::erase_hpke_private_key(ByteView public_key) {
  map_.erase(storage_key(StorageKind::hpke_private_key, public_key));
}

}  // namespace tirna::platform::mls

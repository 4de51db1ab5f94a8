/*
 * Keeps MLS state as one map from byte keys to secret values and notes in `changed_` the keys
 * whose entries were added, altered or removed. The typed accessors build their keys with
 * `storage_key`, so the different kinds share the map without colliding. Their writes go through
 * `put` and `erase`, which leave `changed_` alone when the map already has the wanted content. The
 * two functions at the end turn a whole map into bytes and back.
 */
#include "tirna/platform/mls/storage.hpp"

namespace tirna::platform::mls {

// The kind byte comes first and the id carries its length, so one id stored under two kinds gives
// two distinct keys.
Bytes storage_key(StorageKind kind, ByteView id) {
  Writer w;
  w.u8(static_cast<std::uint8_t>(kind));
  w.opaque(id);
  return w.take();
}

void Storage::put(Bytes key, SecretBytes value) {
  if (const auto entry = map_.find(key); entry == map_.end()) {
    // The key is copied here, not moved, because the last line of the method still has to hand it
    // to `changed_`.
    map_.emplace(key, std::move(value));
  } else if (entry->second == value) {
    // Rewriting an equal value is not a change, so the key is not marked.
    return;
  } else {
    entry->second = std::move(value);
  }
  changed_.insert(std::move(key));
}

void Storage::erase(const Bytes& key) {
  if (map_.erase(key) != 0) changed_.insert(key);
}

// Marks the difference between the two maps, so both must be intact until the final move. Going
// from {a:1, b:2} to {b:3, c:4}, the first loop marks a as gone and b as altered, and the second
// marks c as new.
void Storage::replace(StorageMap map) {
  for (const auto& [key, value] : map_) {
    const auto kept = map.find(key);
    if (kept == map.end() || kept->second != value) changed_.insert(key);
  }
  for (const auto& [key, value] : map) {
    if (!map_.contains(key)) changed_.insert(key);
  }
  map_ = std::move(map);
}

void Storage::put_signature_key_pair(const SignatureKeyPair& pair) {
  // Only the private seed is stored; the public key serves as the id, and reading derives the
  // whole pair again from the seed.
  put(storage_key(StorageKind::signature_key_pair, pair.public_key), pair.private_key);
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
  put(storage_key(StorageKind::hpke_private_key, public_key), SecretBytes(private_key.begin(), private_key.end()));
}

std::optional<SecretBytes> Storage::hpke_private_key(ByteView public_key) const {
  const auto found = map_.find(storage_key(StorageKind::hpke_private_key, public_key));
  if (found == map_.end()) return std::nullopt;
  return found->second;
}

void Storage::erase_hpke_private_key(ByteView public_key) {
  erase(storage_key(StorageKind::hpke_private_key, public_key));
}

void Storage::put_key_package(ByteView ref, ByteView encoded) {
  put(storage_key(StorageKind::key_package, ref), SecretBytes(encoded.begin(), encoded.end()));
}

std::optional<Bytes> Storage::key_package(ByteView ref) const {
  const auto found = map_.find(storage_key(StorageKind::key_package, ref));
  if (found == map_.end()) return std::nullopt;
  return Bytes(found->second.begin(), found->second.end());
}

void Storage::erase_key_package(ByteView ref) { erase(storage_key(StorageKind::key_package, ref)); }

void Storage::put_group(ByteView group_id, SecretBytes state) {
  put(storage_key(StorageKind::group, group_id), std::move(state));
}

void Storage::erase_group(ByteView group_id) { erase(storage_key(StorageKind::group, group_id)); }

std::optional<SecretBytes> Storage::group(ByteView group_id) const {
  const auto found = map_.find(storage_key(StorageKind::group, group_id));
  if (found == map_.end()) return std::nullopt;
  return found->second;
}

SecretBytes encode_storage_map(const StorageMap& map) {
  Writer w;
  w.vector([&](Writer& v) {
    for (const auto& [key, value] : map) {
      v.opaque(key);
      v.opaque(value);
    }
  });
  Bytes plain = w.take();
  SecretBytes out(plain.begin(), plain.end());
  // The values passed through an ordinary buffer, so it is overwritten before its memory is
  // released.
  common::secure_zero(plain.data(), plain.size());
  return out;
}

Result<StorageMap> decode_storage_map(ByteView bytes) {
  return decode(bytes, [](Reader& r) {
    StorageMap map;
    r.vector().each([&](Reader& v) {
      Bytes key = v.opaque();
      // Reads the value as a view and copies it straight into SecretBytes, which avoids an
      // intermediate plain copy.
      const ByteView value = v.raw(v.varint());
      // `emplace` keeps the first entry on a repeated key, so without this test the second value
      // would be dropped silently.
      if (!map.emplace(std::move(key), SecretBytes(value.begin(), value.end())).second) {
        throw DecodeError("a storage key appears twice");
      }
    });
    return map;
  });
}

}  // namespace tirna::platform::mls

// The storage blob: a count, then each entry as key length, value length, key, value; every
// integer 64-bit big-endian.

#include <cstdint>

#include "tirna/crypto/mls/client.hpp"

namespace tirna::crypto::mls {
namespace {

using common::ByteView;
using common::SecretBytes;
using platform::mls::StorageMap;

constexpr std::string_view kEndOfData = "failed to fill whole buffer";

void put_u64(SecretBytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads the blob front to back; every length is checked against what is left before it is used.
class BlobReader {
 public:
  explicit BlobReader(ByteView blob) : blob_(blob) {}

  bool u64(std::uint64_t& value) {
    if (left() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | blob_[pos_++];
    return true;
  }
  bool bytes(std::uint64_t length, ByteView& out) {
    if (length > left()) return false;
    out = blob_.subspan(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
  }

 private:
  std::size_t left() const { return blob_.size() - pos_; }
  ByteView blob_;
  std::size_t pos_ = 0;
};

}  // namespace

SecretBytes serialize_storage_map(const StorageMap& map) {
  SecretBytes out;
  put_u64(out, map.size());
  for (const auto& [key, value] : map) {
    put_u64(out, key.size());
    put_u64(out, value.size());
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

common::Result<StorageMap> deserialize_storage_map(ByteView blob) {
  BlobReader reader(blob);
  std::uint64_t count = 0;
  if (!reader.u64(count)) return common::fail(std::string(kEndOfData));
  StorageMap map;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t key_length = 0;
    std::uint64_t value_length = 0;
    ByteView key;
    ByteView value;
    if (!reader.u64(key_length) || !reader.u64(value_length) || !reader.bytes(key_length, key) ||
        !reader.bytes(value_length, value)) {
      return common::fail(std::string(kEndOfData));
    }
    // A key read again replaces the earlier entry.
    map.insert_or_assign(common::Bytes(key.begin(), key.end()), SecretBytes(value.begin(), value.end()));
  }
  return map;
}

common::Result<Provider> deserialize_storage(ByteView blob) {
  auto map = deserialize_storage_map(blob);
  if (!map) return std::unexpected(std::move(map.error()));
  return Provider(std::move(*map));
}

}  // namespace tirna::crypto::mls

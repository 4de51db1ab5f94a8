#pragma once
// Helpers shared by the cryptography tests.

#include <map>
#include <string>

#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/crypto/kv_store.hpp"

namespace tirna::crypto::testing {

inline common::Bytes from_hex(std::string_view hex) { return common::from_hex(hex).value(); }

using common::to_hex;

// The text a failing operation must return for the catalogue message `id`.
inline std::string message_text(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  return common::message_error(id, args).text();
}

// An in-memory store that counts writes and can be told to fail.
class MemoryKvStore : public KvStore {
 public:
  std::map<std::string, common::Bytes, std::less<>> entries;
  int puts = 0;
  bool fail_get = false;
  bool fail_put = false;

  common::Result<std::optional<common::Bytes>> get(std::string_view key) override {
    if (fail_get) return common::fail("store: get failed");
    auto it = entries.find(key);
    if (it == entries.end()) return std::optional<common::Bytes>{};
    return std::optional<common::Bytes>{it->second};
  }
  common::Result<void> put(std::string_view key, common::ByteView value) override {
    ++puts;
    if (fail_put) return common::fail("store: put failed");
    entries[std::string(key)] = common::Bytes(value.begin(), value.end());
    return {};
  }
};

}  // namespace tirna::crypto::testing

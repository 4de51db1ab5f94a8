#pragma once
// Helpers shared by the cryptography tests.

#include <map>
#include <string>

#include "tirna/common/message_error.hpp"
#include "tirna/crypto/kv_store.hpp"

namespace tirna::crypto::testing {

inline common::Bytes from_hex(std::string_view hex) {
  common::Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <class Container>
std::string to_hex(const Container& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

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

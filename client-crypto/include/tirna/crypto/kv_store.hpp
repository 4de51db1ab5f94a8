#pragma once
// The key-value interface through which the cryptography library loads and saves its state.
// The profile's local store implements it; the library never opens storage of its own.
//
// Asynchronous: the store's database work runs off the runtime's worker threads, and the
// library awaits each call at once, so the key and the value are only borrowed for the call.

#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::crypto {

class KvStore {
 public:
  virtual ~KvStore() = default;

  // The bytes stored under `key`, or no value when nothing is stored; or the store's error.
  virtual platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) = 0;
  // Stores `value` under `key`, replacing an earlier value; or the store's error.
  virtual platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) = 0;
};

}  // namespace tirna::crypto

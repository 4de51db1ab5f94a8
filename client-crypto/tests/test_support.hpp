#pragma once
// Helpers shared by the cryptography tests.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <map>
#include <optional>
#include <string>

#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::crypto::testing {

inline common::Bytes from_hex(std::string_view hex) { return common::from_hex(hex).value(); }

using common::to_hex;

// The text a failing operation must return for the catalogue message `id`.
inline std::string message_text(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  return common::message_error(id, args).text();
}

// Runs `task` to its end on the calling thread and returns its result.
template <class T>
T run(platform::async::Task<T> task) {
  auto wrapped = [](platform::async::Task<T> inner) -> platform::async::Task<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  boost::asio::io_context context;
  auto result = boost::asio::co_spawn(context, wrapped(std::move(task)), boost::asio::use_future);
  context.run();
  return *result.get();
}

// An in-memory store that counts writes and can be told to fail.
class MemoryKvStore : public KvStore {
 public:
  std::map<std::string, common::Bytes, std::less<>> entries;
  int puts = 0;
  bool fail_get = false;
  bool fail_put = false;

  platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) override {
    if (fail_get) co_return common::fail("store: get failed");
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::optional<common::Bytes>{};
    co_return std::optional<common::Bytes>{it->second};
  }
  platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) override {
    co_return put_now(key, value);
  }

 protected:
  common::Result<void> put_now(std::string_view key, common::ByteView value) {
    ++puts;
    if (fail_put) return common::fail("store: put failed");
    entries[std::string(key)] = common::Bytes(value.begin(), value.end());
    return {};
  }
};

}  // namespace tirna::crypto::testing

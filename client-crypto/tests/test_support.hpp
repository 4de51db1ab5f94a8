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

// An in-memory store that counts writes and can be told to fail: every write, or only the
// `fail_write_at`-th (counting from 1, named entries and MLS entries alike).
class MemoryKvStore : public KvStore {
 public:
  std::map<std::string, common::Bytes, std::less<>> entries;
  platform::mls::StorageMap mls;
  int puts = 0;
  bool fail_get = false;
  bool fail_put = false;
  int fail_write_at = 0;

  platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) override {
    if (fail_get) co_return common::fail("store: get failed");
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::optional<common::Bytes>{};
    co_return std::optional<common::Bytes>{it->second};
  }
  platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) override {
    if (!write_allowed()) co_return common::fail("store: put failed");
    entries[std::string(key)] = common::Bytes(value.begin(), value.end());
    co_return common::Result<void>{};
  }
  platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() override {
    if (fail_get) co_return common::fail("store: get failed");
    co_return mls;
  }
  platform::async::Task<common::Result<void>> put_mls_entries(std::span<const MlsEntry> written,
                                                              MlsEntriesWrite write) override {
    if (!write_allowed()) co_return common::fail("store: put failed");
    apply_mls_entries(mls, written, write);
    co_return common::Result<void>{};
  }

 private:
  bool write_allowed() {
    ++puts;
    return !fail_put && puts != fail_write_at;
  }
};

}  // namespace tirna::crypto::testing

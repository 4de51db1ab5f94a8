#pragma once
// Shared by the benchmark programs that run sessions on the in-process test node: results that
// must hold, timing a step, a key-value store in memory for MLS clients standing for other
// devices, and a temporary folder for the stores.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::bench {

// How long `body` took.
template <class F>
std::chrono::duration<double> time_of(F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::steady_clock::now() - start;
}

// The value of a step the benchmark cannot go on without; its failure ends the program.
template <class T>
T must(common::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text());
  return std::move(*result);
}
inline void must(common::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().text());
}

class MemoryKv final : public crypto::KvStore {
 public:
  platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) override {
    const auto found = entries_.find(key);
    if (found == entries_.end()) co_return std::optional<common::Bytes>{};
    co_return std::optional<common::Bytes>{found->second};
  }
  platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) override {
    entries_[std::string(key)] = common::Bytes(value.begin(), value.end());
    co_return common::Result<void>{};
  }
  platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() override { co_return mls_; }
  platform::async::Task<common::Result<void>> put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                                              crypto::MlsEntriesWrite write) override {
    crypto::apply_mls_entries(mls_, entries, write);
    co_return common::Result<void>{};
  }

 private:
  std::map<std::string, common::Bytes, std::less<>> entries_;
  platform::mls::StorageMap mls_;
};

// A fresh folder "<prefix>-XXXXXX" in the temporary folder (TMPDIR), removed with what it holds.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tirna::bench

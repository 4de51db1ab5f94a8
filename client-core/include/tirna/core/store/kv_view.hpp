#pragma once
// The store as the cryptography library's key-value interface: a share of a Store and nothing
// else; each call runs the store's statement and returns its result unchanged.

#include "tirna/core/store/store.hpp"
#include "tirna/crypto/kv_store.hpp"

namespace tirna::core {

class StoreKvView final : public crypto::KvStore {
 public:
  explicit StoreKvView(Store store) : store_(std::move(store)) {}

  platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) override {
    return store_.kv_get(key);
  }
  platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) override {
    return store_.kv_put(key, value);
  }
  platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() override {
    return store_.mls_entries();
  }
  platform::async::Task<common::Result<void>> put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                                              crypto::MlsEntriesWrite write) override {
    return store_.put_mls_entries(entries, write);
  }

 private:
  Store store_;
};

}  // namespace tirna::core

#pragma once
// Finding or making the profile's store key: the Secret Service's item first, then the key file;
// a new key goes to the Secret Service, or to the key file where no service takes it.
// Forgetting it (forget_store_key) is declared with the store.

#include <filesystem>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::store {

struct StoreKey {
  common::SecretBytes key;
  KeyProtection protection;
};

// `may_create` is false once the profile holds sealed values: a missing key is then an error, as a
// new one could not open them. Blocks on the Secret Service and the disk.
common::Result<StoreKey> find_or_create_store_key(const std::filesystem::path& folder, bool may_create);

}  // namespace tirna::core::store

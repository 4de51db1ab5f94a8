/*
 * Empties the secret entries through the open store and, as a separate later step, deletes the
 * profile's files and the store key.
 */
#include "tasks/profile_wipe.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "tirna/common/try.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::backend {

platform::async::Task<common::Result<void>> clear_secret_entries(const core::Store& store) {
  // Stops at the first entry that cannot be overwritten and returns that error.
  for (const auto key : core::kSecretEntries) TIRNA_CO_CHECK(co_await store.kv_put(key, {}));
  co_return common::Result<void>{};
}

platform::async::Task<common::Result<void>> remove_profile_files(boost::asio::thread_pool& blocking,
                                                                 const std::filesystem::path& profile,
                                                                 core::KeyProtection protection) {
  // Captured by value, as the job runs on a pool thread.
  auto remove = [profile, protection]() -> common::Result<void> {
    const std::string database(core::kStoreFileName);
    // The suffixed names are SQLite's side files, which can hold database content too.
    for (const std::string& name :
         {database, database + "-wal", database + "-shm", database + "-journal", std::string("files")}) {
      std::error_code error;
      std::filesystem::remove_all(profile / name, error);
      if (error) return common::fail(error.message());
    }
    // Reached once all files are gone; a failed removal returns earlier and leaves the key.
    return core::forget_store_key(profile, protection);
  };
  co_return co_await platform::async::offload(blocking, std::move(remove));
}

}  // namespace tirna::backend

#pragma once
// Forgetting a deleted account on this computer: the profile's secret entries overwritten with
// nothing while the store is still open, then, once the session has ended, the database, the
// downloaded files and the store key (in the Secret Service or the key file) removed.

#include <filesystem>

#include "tirna/common/error.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tirna::backend {

platform::async::Task<common::Result<void>> clear_secret_entries(const core::Store& store);

// Removes what the profile folder holds of the account and the store key, kept as `protection`
// says; a file or key that is not there is no failure.
platform::async::Task<common::Result<void>> remove_profile_files(boost::asio::thread_pool& blocking,
                                                                 const std::filesystem::path& profile,
                                                                 core::KeyProtection protection);

}  // namespace tirna::backend

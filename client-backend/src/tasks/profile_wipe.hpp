#pragma once
// Forgetting a deleted account on this computer: the profile's secret entries overwritten with
// nothing while the store is still open, then, once the session has ended, the database, its
// key file and the downloaded files removed.

#include <filesystem>

#include "tirna/common/error.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tirna::backend {

platform::async::Task<common::Result<void>> clear_secret_entries(const core::Store& store);

// Removes what the profile folder holds of the account; a file that is not there is no failure.
platform::async::Task<common::Result<void>> remove_profile_files(boost::asio::thread_pool& blocking,
                                                                 const std::filesystem::path& profile);

}  // namespace tirna::backend

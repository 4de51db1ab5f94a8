#pragma once
// The profile's folder, database and key file are this user's alone: owned by the effective user,
// with no rights for the group or others, and never reached through a link.

#include <filesystem>

#include "tirna/common/error.hpp"

namespace tirna::core::store {

// For `fd`, opened without following links from `shown`: it must be a folder (`folder`) or else a
// regular file, owned by the effective user; the group's and others' rights are taken away.
// Fails, naming `shown`, when any of that does not hold or cannot be made to.
common::Result<void> make_owner_only(int fd, const std::filesystem::path& shown, bool folder);

// The same for the folder or file at `path`, opened here without following a link.
common::Result<void> make_owner_only(const std::filesystem::path& path, bool folder);

}  // namespace tirna::core::store

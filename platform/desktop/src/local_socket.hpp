#pragma once
// The Unix socket of the single instance: its private folder, connecting with a time-out, and
// the user on the other end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "file_descriptor.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::desktop::detail {

// Creates `folder` (mode 0700) when it is missing; fails unless it is a folder of this user (not
// a link to one), and takes away every right of others on it.
common::Result<void> prepare_private_folder(const std::filesystem::path& folder);

// A blocking stream socket connected to `path`, or none when nothing accepts there within `limit`.
std::optional<FileDescriptor> connect_local(const std::filesystem::path& path, std::chrono::milliseconds limit);

// The effective user id of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_user(int fd);

}  // namespace tirna::platform::desktop::detail

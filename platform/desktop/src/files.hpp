#pragma once
// Replacing a file whole: the new content goes to a temporary file beside the target, which is
// then renamed over it, so a failure at any point leaves the old file as it was.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop::detail {

common::Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view content, mode_t mode);

// The content of `source` (links followed) as the new `target`.
common::Result<void> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target,
                                         mode_t mode);

}  // namespace tirna::platform::desktop::detail

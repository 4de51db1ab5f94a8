#pragma once
// The store key in a file of the profile folder, readable and writable by its owner only: the
// fallback where no Secret Service answers.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::core::store {

inline constexpr std::string_view kKeyFileName = "store.key";

// The file's bytes, none when there is no file. It must be a regular file of the effective user
// (never read through a link); rights of the group and others are taken away first.
common::Result<std::optional<common::SecretBytes>> read_key_file(const std::filesystem::path& file);

// Creates the file with mode 0600 and `key` as its content; an existing file is never replaced.
common::Result<void> create_key_file(const std::filesystem::path& file, common::ByteView key);

}  // namespace tirna::core::store

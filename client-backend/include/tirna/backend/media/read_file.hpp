#pragma once
// A whole file read into memory, for the pictures the user chose. A blocking call.

#include <filesystem>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

// Fails with the system's text for the failure.
common::Result<common::Bytes> read_whole_file(const std::filesystem::path& file);

}  // namespace tirna::backend

#pragma once
// Fetching the update over HTTPS with libcurl: no other protocol, redirects only to HTTPS, TLS
// checked against the system's roots (or SSL_CERT_FILE and SSL_CERT_DIR when set), and a bound
// on the size so a hostile node cannot fill the disk.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop::detail {

// The body of a 200 reply at `address` into `file`; an error with libcurl's or the status's text.
common::Result<void> download_to_file(const std::string& address, const std::filesystem::path& file,
                                      std::uint64_t limit);

common::Result<std::string> download_text(const std::string& address, std::uint64_t limit);

}  // namespace tirna::platform::desktop::detail

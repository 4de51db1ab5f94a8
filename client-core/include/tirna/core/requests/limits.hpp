#pragma once
// The own time limits of the requests that carry or fetch much data. The defaults are the
// node's; a caller may give shorter ones (tests do, to exercise the limits without long waits).

#include <chrono>
#include <cstdint>

#include "tirna/core/net/node_api.hpp"

namespace tirna::core {

// An upload may take `base` plus `per_32_bytes` for every whole 32 bytes of its raw payload
// (counted before base64): by default upload_timeout, at least 32,000 bytes per second after 30 s.
struct UploadLimit {
  std::chrono::milliseconds base = kRequestLimit;
  std::chrono::milliseconds per_32_bytes{1};

  std::chrono::milliseconds of(std::uint64_t bytes) const noexcept { return base + per_32_bytes * (bytes / 32); }
};

}  // namespace tirna::core

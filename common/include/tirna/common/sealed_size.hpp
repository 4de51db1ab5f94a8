#pragma once
// The size a file takes on the node once it has been sealed in 1 MiB chunks.

#include <cstdint>
#include <optional>

namespace tirna::common {

inline constexpr std::uint64_t kSealedChunkSize = 1024 * 1024;
inline constexpr std::uint64_t kSealedChunkOverhead = 16;

// The sealed length of `plaintext_size` bytes: each chunk grows by 16 bytes and an empty file still
// takes one chunk. None when that length does not fit in 64 bits, so a forged size can't wrap around.
std::optional<std::uint64_t> encrypted_size(std::uint64_t plaintext_size) noexcept;

}  // namespace tirna::common

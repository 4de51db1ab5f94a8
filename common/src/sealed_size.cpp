/*
 * Computes the size of data once sealed in chunks, each adding a fixed overhead.
 */
#include "tirna/common/sealed_size.hpp"

#include <limits>

namespace tirna::common {

std::optional<std::uint64_t> encrypted_size(std::uint64_t plaintext_size) noexcept {
  std::uint64_t chunks = plaintext_size / kSealedChunkSize + (plaintext_size % kSealedChunkSize != 0 ? 1 : 0);
  // Empty data still takes one chunk.
  if (chunks == 0) chunks = 1;
  const std::uint64_t overhead = chunks * kSealedChunkOverhead;
  // Compares by subtraction, because the sum itself could wrap.
  if (plaintext_size > std::numeric_limits<std::uint64_t>::max() - overhead) return std::nullopt;
  return plaintext_size + overhead;
}

}  // namespace tirna::common

#pragma once
// How a blob harness input reads, for the harness and its seed maker: a flags byte (bit 0: the
// blob's size is the sum of the pieces; otherwise 8 bytes big-endian after the index byte give
// it), the index of the first chunk downloaded, then the downloaded bytes as a series of pieces
// (input_series.hpp), each pushed on its own. The key is fixed.

#include <cstdint>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz_blob {

inline constexpr std::uint8_t kHonestSize = 1;

inline const common::Bytes& blob_key() {
  static const common::Bytes key(32, 0x5A);
  return key;
}

}  // namespace tirna::fuzz_blob

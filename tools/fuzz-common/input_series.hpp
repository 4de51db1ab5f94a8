#pragma once
// A series of pieces (packets, downloaded parts) in one fuzz input: each piece behind a 2-byte
// big-endian word, its low 15 bits the length (cut at the end of the input) and its top bit a
// flag of the piece's own. Seed makers write the series the harness reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz {

struct Piece {
  common::ByteView bytes;
  bool flag;
};

inline std::vector<Piece> read_series(common::ByteView input) {
  std::vector<Piece> pieces;
  while (input.size() >= 2) {
    const unsigned word = (unsigned{input[0]} << 8) | input[1];
    const std::size_t length = std::min<std::size_t>(word & 0x7FFF, input.size() - 2);
    pieces.push_back({input.subspan(2, length), (word & 0x8000) != 0});
    input = input.subspan(2 + length);
  }
  return pieces;
}

// `piece` is at most 0x7FFF bytes.
inline void append_piece(common::Bytes& series, common::ByteView piece, bool flag = false) {
  const unsigned word = static_cast<unsigned>(piece.size()) | (flag ? 0x8000u : 0u);
  series.push_back(static_cast<std::uint8_t>(word >> 8));
  series.push_back(static_cast<std::uint8_t>(word));
  series.insert(series.end(), piece.begin(), piece.end());
}

}  // namespace tirna::fuzz

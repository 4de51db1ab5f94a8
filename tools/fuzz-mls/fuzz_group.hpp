#pragma once
// The fixed group incoming messages are fuzzed against: a member's saved storage map, kept beside
// the corpus.

#include <cstdint>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz_mls {

// The selector byte of inputs processed as incoming messages of the fixed group.
inline constexpr std::uint8_t process_selector = 7;

inline const common::Bytes& fixture_group_id() {
  static const common::Bytes id{'f', 'u', 'z', 'z'};
  return id;
}

// Decodes the input as an MLSMessage and lets the fixed group's member process it (merging a
// commit it accepts), each time from the saved state.
void process_in_fixed_group(common::ByteView input);

}  // namespace tirna::fuzz_mls

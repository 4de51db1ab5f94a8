#pragma once
// The fixed group incoming messages are fuzzed against: a member's saved storage map, kept beside
// the corpus. The group takes handshake messages in either framing and names an external sender.

#include <cstdint>

#include "tirna/common/bytes.hpp"
#include "tirna/platform/mls/psk.hpp"

namespace tirna::fuzz_mls {

// The selector byte of inputs processed as incoming messages of the fixed group.
inline constexpr std::uint8_t process_selector = 7;

inline const common::Bytes& fixture_group_id() {
  static const common::Bytes id{'f', 'u', 'z', 'z'};
  return id;
}

// The external PSKs the fixed group's member holds.
inline const platform::mls::PskStore& fixture_psks() {
  static const platform::mls::PskStore psks{{{'f', 'u', 'z', 'z'}, common::SecretBytes(32, 0x46)}};
  return psks;
}

// Decodes the input as an MLSMessage and lets the fixed group's member process it (merging a
// commit it accepts), each time from the saved state; then once more through the client's wrapper.
void process_in_fixed_group(common::ByteView input);

}  // namespace tirna::fuzz_mls

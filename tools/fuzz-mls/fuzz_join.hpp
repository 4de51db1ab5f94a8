#pragma once
// Joining from outside bytes as a new device does: a Welcome (beside its ratchet tree) for the
// fixed joiner's key package, and a GroupInfo for an external join, both through the client's
// own wrappers. The joiner is a saved storage map kept beside the corpus.

#include <cstdint>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz_mls {

// The selector bytes of the join inputs.
inline constexpr std::uint8_t welcome_selector = 8;
inline constexpr std::uint8_t group_info_selector = 9;

// The joiner's identity, and the map entry that names its signer's public key.
inline const common::Bytes& joiner_identity() {
  static const common::Bytes identity{'e', '@', 'n', 'o', 'd', 'e'};
  return identity;
}
inline const common::Bytes& joiner_signer_entry() {
  static const common::Bytes entry{'f', 'u', 'z', 'z', '-', 's', 'i', 'g', 'n', 'e', 'r'};
  return entry;
}

// A welcome input: the MLSMessage's length in 2 bytes (big-endian), the MLSMessage, then the
// ratchet tree sent beside it.
common::Bytes welcome_input(common::ByteView welcome, common::ByteView ratchet_tree);

// Joins the fixed joiner from a welcome input: a refused Welcome leaves its state as it was, and
// a joined group is one it can send in.
void join_from_welcome(common::ByteView input);
// Joins the fixed joiner by an external commit, and again as a device whose state fell behind;
// a joined group is in the epoch after the GroupInfo's.
void join_by_group_info(common::ByteView input);

}  // namespace tirna::fuzz_mls

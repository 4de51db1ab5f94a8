#pragma once
// Leaf node validation (RFC 9420 section 7.3) of a leaf arriving in a key package, an Update, a
// Commit's path or a ratchet tree, against the group it is to join.

#include <cstdint>
#include <optional>

#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::platform::mls {

struct LeafNodeCheck {
  LeafNodeSource source = LeafNodeSource::key_package;
  std::uint16_t cipher_suite = 0;
  // Bound by the signature of update and commit leaves.
  ByteView group_id;
  LeafIndex leaf_index = 0;
  // The group's current members, for credential-type support and key uniqueness; the leaf at
  // `replaces` (an update or commit) is left out. Without a tree only the leaf itself is checked.
  const RatchetTree* tree = nullptr;
  std::optional<LeafIndex> replaces;
  // The leaf already stands at `replaces` (a received tree being checked) rather than being
  // proposed to replace what is there.
  bool in_tree = false;
  // The group context's extensions, for its required capabilities.
  const Extensions* group_extensions = nullptr;
  // Seconds since the epoch; the lifetime of key-package leaves is checked when set.
  std::optional<std::uint64_t> now;
};

Result<void> validate_leaf_node(const LeafNode& leaf, const LeafNodeCheck& check);

}  // namespace tirna::platform::mls

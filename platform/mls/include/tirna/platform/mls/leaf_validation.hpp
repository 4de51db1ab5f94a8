#pragma once
// Leaf node validation (RFC 9420 section 7.3) of a leaf arriving in a key package, an Update, a
// Commit's path or a ratchet tree, against the group it is to join.

#include <cstdint>
#include <optional>

#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::platform::mls {

// This client's longest lifetime of a key-package leaf: a year and a day, so that packages made
// for a year, with an hour's allowance for clocks, still pass. RFC 9420 leaves the maximum to the
// application (other implementations make packages valid from 0 to 2^64-1), so it is a choice of
// each group's policy.
inline constexpr std::uint64_t max_lifetime_span_seconds = 366 * 86'400;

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
  // The leaf already stands at `replaces` (a received tree being checked, or an external joiner's
  // leaf where it joins) rather than being proposed to replace what is there.
  bool in_tree = false;
  // The group context's extensions, for its required capabilities.
  const Extensions* group_extensions = nullptr;
  // Seconds since the epoch; the lifetime of key-package leaves is checked when set.
  std::optional<std::uint64_t> now;
  // The longest span of a key-package leaf's lifetime, in seconds; none: any span.
  std::optional<std::uint64_t> max_lifetime_span = max_lifetime_span_seconds;
};

// Also checks, whatever the check asks, that the encryption key is a usable X25519 key and that a
// key-package leaf's lifetime neither ends before it begins nor spans more than the check's
// maximum.
Result<void> validate_leaf_node(const LeafNode& leaf, const LeafNodeCheck& check);

// Whether `leaf` supports what a group's context extensions ask of every member: each of their
// types, and the capabilities their required_capabilities extension lists.
Result<void> check_group_support(const LeafNode& leaf, const Extensions& group_extensions);
// The same for every member of `tree`, naming the first that falls short.
Result<void> check_members_support(const RatchetTree& tree, const Extensions& group_extensions);

}  // namespace tirna::platform::mls

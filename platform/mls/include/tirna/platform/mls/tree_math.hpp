#pragma once
// Array-based tree arithmetic (RFC 9420 section 4.2 and appendix C). Leaves sit at even node
// indices; a tree of n leaves (a power of two) has 2n - 1 nodes.

#include <cstdint>
#include <optional>
#include <vector>

namespace tirna::platform::mls {

using NodeIndex = std::uint32_t;
using LeafIndex = std::uint32_t;

inline constexpr NodeIndex node_of_leaf(LeafIndex leaf) { return 2 * leaf; }
inline constexpr LeafIndex leaf_of_node(NodeIndex node) { return node / 2; }
inline constexpr bool is_leaf(NodeIndex node) { return node % 2 == 0; }

std::uint32_t level(NodeIndex x);
std::uint32_t node_width(std::uint32_t n_leaves);
NodeIndex root(std::uint32_t n_leaves);
// Children and parents; nothing for a leaf's children and the root's parent or sibling.
std::optional<NodeIndex> left(NodeIndex x);
std::optional<NodeIndex> right(NodeIndex x);
std::optional<NodeIndex> parent(NodeIndex x, std::uint32_t n_leaves);
std::optional<NodeIndex> sibling(NodeIndex x, std::uint32_t n_leaves);
// From the node's parent up to the root.
std::vector<NodeIndex> direct_path(NodeIndex x, std::uint32_t n_leaves);
// The siblings of the node and of its direct path except the root, bottom up.
std::vector<NodeIndex> copath(NodeIndex x, std::uint32_t n_leaves);
// The lowest node that is an ancestor of (or equal to) both.
NodeIndex common_ancestor(NodeIndex x, NodeIndex y);
// Whether `node` is `subtree_root` or below it.
bool in_subtree(NodeIndex node, NodeIndex subtree_root);

}  // namespace tirna::platform::mls

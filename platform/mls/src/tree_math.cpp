/*
 * Finds its way around a binary tree laid out as an array, with leaves at even indexes and parents
 * at odd ones. No tree is stored: relations follow from the bits of an index and, where the climb
 * must stop, the leaf count. The arithmetic takes the tree as full, with a power-of-two leaf
 * count.
 */
#include "tirna/platform/mls/tree_math.hpp"

#include <bit>

namespace tirna::platform::mls {

// Counts the trailing one bits: 4 (100) is a leaf at level 0, 5 (101) is at level 1 and 3 (011) at
// level 2.
std::uint32_t level(NodeIndex x) { return static_cast<std::uint32_t>(std::countr_one(x)); }

std::uint32_t node_width(std::uint32_t n_leaves) { return n_leaves == 0 ? 0 : 2 * (n_leaves - 1) + 1; }

NodeIndex root(std::uint32_t n_leaves) {
  const std::uint32_t w = node_width(n_leaves);
  return w == 0 ? 0 : std::bit_floor(w) - 1;
}

std::optional<NodeIndex> left(NodeIndex x) {
  const std::uint32_t k = level(x);
  if (k == 0) return std::nullopt;
  // Clears the highest of the trailing ones: 3 has k = 2, so its left child is 3 ^ 2 = 1 and its
  // right child 3 ^ 6 = 5.
  return x ^ (1u << (k - 1));
}

std::optional<NodeIndex> right(NodeIndex x) {
  const std::uint32_t k = level(x);
  if (k == 0) return std::nullopt;
  return x ^ (3u << (k - 1));
}

std::optional<NodeIndex> parent(NodeIndex x, std::uint32_t n_leaves) {
  if (x == root(n_leaves) || x >= node_width(n_leaves)) return std::nullopt;
  const std::uint32_t k = level(x);
  const std::uint32_t b = (x >> (k + 1)) & 1u;
  // Sets bit k and clears bit k + 1. For 5, k = 1 and b = 1, giving 7 ^ 4 = 3; for 1, b = 0 and
  // the result is also 3.
  return (x | (1u << k)) ^ (b << (k + 1));
}

std::optional<NodeIndex> sibling(NodeIndex x, std::uint32_t n_leaves) {
  const auto p = parent(x, n_leaves);
  if (!p) return std::nullopt;
  return x < *p ? right(*p) : left(*p);
}

std::vector<NodeIndex> direct_path(NodeIndex x, std::uint32_t n_leaves) {
  std::vector<NodeIndex> path;
  for (auto p = parent(x, n_leaves); p; p = parent(*p, n_leaves)) path.push_back(*p);
  return path;
}

std::vector<NodeIndex> copath(NodeIndex x, std::uint32_t n_leaves) {
  std::vector<NodeIndex> out;
  // The sibling must be stored before x climbs. The dereference holds because a node with a
  // sibling has a parent.
  for (auto s = sibling(x, n_leaves); s; x = *parent(x, n_leaves), s = sibling(x, n_leaves)) out.push_back(*s);
  return out;
}

// Needs no leaf count, as the climb ends once y is covered. From 0 towards 4 it tries 0, then 1
// (covers 0 to 2), then 3 (covers 0 to 6) and returns 3.
NodeIndex common_ancestor(NodeIndex x, NodeIndex y) {
  // Climb x until its subtree, [x - 2^k + 1, x + 2^k - 1], covers y.
  for (std::uint32_t k = level(x);; ++k) {
    const NodeIndex half = (1u << k) - 1;
    if (x - half <= y && y <= x + half) return x;
    const std::uint32_t b = (x >> (k + 1)) & 1u;
    x = (x | (1u << k)) ^ (b << (k + 1));
  }
}

bool in_subtree(NodeIndex node, NodeIndex subtree_root) {
  const NodeIndex span = (1u << level(subtree_root)) - 1;
  return node + span >= subtree_root && node <= subtree_root + span;
}

}  // namespace tirna::platform::mls

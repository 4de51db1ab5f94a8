#pragma once
// The ratchet tree (RFC 9420 sections 4, 7 and 12.4.3.3) in array form: a full tree of optional
// nodes, leaves at even indices. On the wire it is truncated after its last non-blank node;
// in memory it always has 2^d leaves.
//
// The tree hash of every subtree is kept once computed and dropped along the path to the root
// whenever a node changes, so a commit rehashes only the nodes it touches. Both suites hash with
// SHA-256, so the kept hashes hold for either.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "tirna/platform/mls/leaf_node.hpp"
#include "tirna/platform/mls/tree_math.hpp"

namespace tirna::platform::mls {

struct ParentNode {
  Bytes encryption_key;
  Bytes parent_hash;
  std::vector<LeafIndex> unmerged_leaves;

  void write(Writer& w) const;
  static ParentNode read(Reader& r);
  friend bool operator==(const ParentNode&, const ParentNode&) = default;
};

using Node = std::variant<LeafNode, ParentNode>;

// One position of the tree: a node or blank. The node is held out of line so that a blank costs
// a pointer, not a node's size: a received tree of mostly blanks must not grow in memory. Copies of
// a tree share their nodes until one of them changes a node, so that taking a copy to work on, as
// every commit does, costs a pointer per node rather than a node.
class NodeSlot {
 public:
  NodeSlot() = default;
  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, NodeSlot> && std::constructible_from<Node, T>) NodeSlot(T&& node)
      : node_(std::make_shared<Node>(std::forward<T>(node))) {}

  explicit operator bool() const noexcept { return node_ != nullptr; }
  const Node& operator*() const noexcept { return *node_; }
  // The node, for changing it in place: one that another copy of the tree shares is copied first.
  // Every node is made non-const, so one held by this slot alone may be changed where it is.
  Node& changeable() {
    if (node_.use_count() != 1) node_ = std::make_shared<Node>(*node_);
    return const_cast<Node&>(*node_);
  }
  void reset() noexcept { node_.reset(); }
  friend bool operator==(const NodeSlot& a, const NodeSlot& b) {
    return a.node_ == b.node_ || (a.node_ && b.node_ && *a.node_ == *b.node_);
  }

 private:
  std::shared_ptr<const Node> node_;
};

class RatchetTree {
 public:
  RatchetTree() = default;
  // A tree holding one leaf.
  explicit RatchetTree(LeafNode leaf);

  // optional<Node> ratchet_tree<V>; the decoder refuses a trailing blank, node types that do not
  // match their position and a size that is not a tree.
  void write(Writer& w) const;
  static RatchetTree read(Reader& r);
  Bytes encode() const;
  friend bool operator==(const RatchetTree& a, const RatchetTree& b) { return a.nodes_ == b.nodes_; }

  std::uint32_t leaf_count() const { return static_cast<std::uint32_t>((nodes_.size() + 1) / 2); }
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  bool blank(NodeIndex n) const { return n >= nodes_.size() || !nodes_[n]; }
  const LeafNode* leaf(LeafIndex l) const;
  const ParentNode* parent_node(NodeIndex n) const;
  // For changing the node in place, until the tree next changes: its kept hashes are dropped.
  ParentNode* parent_node(NodeIndex n);
  // The encryption key of a non-blank node.
  const Bytes* encryption_key(NodeIndex n) const;
  std::optional<LeafIndex> find_leaf(const std::function<bool(const LeafNode&)>& match) const;

  std::vector<NodeIndex> resolution(NodeIndex n) const;
  // The direct path without the nodes whose copath child has an empty resolution.
  std::vector<NodeIndex> filtered_direct_path(LeafIndex l) const;
  // The copath children that go with filtered_direct_path, in the same order.
  std::vector<NodeIndex> filtered_copath(LeafIndex l) const;

  Bytes tree_hash(const CipherSuite& suite) const;
  Bytes tree_hash(const CipherSuite& suite, NodeIndex n) const;
  // ParentHashInput of parent `p` whose copath child is `sibling`.
  Bytes parent_hash(const CipherSuite& suite, NodeIndex p, NodeIndex sibling) const;

  // Tree modifications (RFC 9420 section 12.1).
  LeafIndex add_leaf(LeafNode leaf);
  void update_leaf(LeafIndex l, LeafNode leaf);
  void remove_leaf(LeafIndex l);
  void set_leaf(LeafIndex l, LeafNode leaf);
  void set_parent(NodeIndex n, ParentNode node);
  void blank_direct_path(LeafIndex l);

  // Every leaf signature (bound to `group_id`), the parent-hash chains, and the uniqueness of
  // encryption and signature keys, as a joiner checks a tree it is given; key-package leaves may
  // span at most `max_lifetime_span` seconds when it is given.
  Result<void> validate(const CipherSuite& suite, ByteView group_id,
                        std::optional<std::uint64_t> max_lifetime_span) const;
  Result<void> verify_parent_hashes(const CipherSuite& suite) const;

 private:
  Bytes subtree_hash(const CipherSuite& suite, NodeIndex n, const std::set<LeafIndex>& excluded) const;
  void truncate();
  void resize(std::size_t node_count);
  // Drops the kept hashes of `n` and of every node above it.
  void changed(NodeIndex n);

  std::vector<NodeSlot> nodes_;
  // By node, beside `nodes_`: the subtree's tree hash, when `hashed`.
  mutable std::vector<std::array<std::uint8_t, CipherSuite::hash_size>> hashes_;
  mutable std::vector<bool> hashed_;
};

}  // namespace tirna::platform::mls

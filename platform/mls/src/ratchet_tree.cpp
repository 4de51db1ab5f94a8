/*
 * Keeps the MLS ratchet tree as one array in which even indices are leaves and odd indices are
 * parents, any of which may be blank. Adding, replacing and removing leaves edit the array, blank
 * the parents above where needed, and clear cached subtree hashes through changed. The hashing
 * methods refill that cache on demand, and parent hashes use the same recursion with some leaves
 * left out. Decoding checks only the shape of a tree; validate then checks keys, unmerged-leaf
 * lists, leaves and parent hashes.
 */
#include "tirna/platform/mls/ratchet_tree.hpp"

#include <algorithm>
#include <bit>

#include "tirna/common/try.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"

namespace tirna::platform::mls {
namespace {

constexpr std::uint8_t node_type_leaf = 1;
constexpr std::uint8_t node_type_parent = 2;

}  // namespace

void ParentNode::write(Writer& w) const {
  w.opaque(encryption_key);
  w.opaque(parent_hash);
  w.vector([&](Writer& v) {
    for (auto l : unmerged_leaves) v.u32(l);
  });
}

ParentNode ParentNode::read(Reader& r) {
  ParentNode p;
  p.encryption_key = r.opaque();
  p.parent_hash = r.opaque();
  r.vector().each([&](Reader& v) { p.unmerged_leaves.push_back(v.u32()); });
  return p;
}

RatchetTree::RatchetTree(LeafNode leaf) {
  resize(1);
  nodes_[0] = std::move(leaf);
}

// Keeps the three arrays the same length. Added nodes start blank and unhashed, while hashes of
// existing nodes stay valid because a hash covers only what lies at or below its node.
void RatchetTree::resize(std::size_t node_count) {
  nodes_.resize(node_count);
  hashes_.resize(node_count);
  hashed_.resize(node_count, false);
}

// A node's hash feeds every hash above it, so the flags are cleared from n up to the root. In a
// tree of four leaves, a change at node 4 clears 4, 5 and 3 and keeps the hash of node 1.
void RatchetTree::changed(NodeIndex n) {
  hashed_[n] = false;
  for (auto p = parent(n, leaf_count()); p; p = parent(*p, leaf_count())) hashed_[*p] = false;
}

void RatchetTree::write(Writer& w) const {
  std::size_t used = nodes_.size();
  while (used > 0 && !nodes_[used - 1]) --used;
  w.vector([&](Writer& v) {
    for (std::size_t i = 0; i < used; ++i) {
      v.u8(nodes_[i] ? 1 : 0);
      if (!nodes_[i]) continue;
      if (const auto* leaf = std::get_if<LeafNode>(&*nodes_[i])) {
        v.u8(node_type_leaf);
        leaf->write(v);
      } else {
        v.u8(node_type_parent);
        std::get<ParentNode>(*nodes_[i]).write(v);
      }
    }
  });
}

RatchetTree RatchetTree::read(Reader& r) {
  RatchetTree tree;
  Reader body = r.vector();
  body.each([&](Reader& v) {
    if (!v.present()) {
      tree.nodes_.emplace_back();
      return;
    }
    const std::uint8_t type = v.u8();
    const bool leaf_position = tree.nodes_.size() % 2 == 0;
    if (type == node_type_leaf && leaf_position) {
      tree.nodes_.emplace_back(LeafNode::read(v));
    } else if (type == node_type_parent && !leaf_position) {
      tree.nodes_.emplace_back(ParentNode::read(v));
    } else {
      throw DecodeError("ratchet tree node type does not match its position");
    }
  });
  if (tree.nodes_.empty() || !tree.nodes_.back()) throw DecodeError("ratchet tree is empty or ends in a blank node");
  if (tree.nodes_.size() % 2 == 0) throw DecodeError("ratchet tree ends in a parent node");
  // Below this bound the leaf arithmetic fits 32 bits: the largest odd size, 2^31 - 1, gives 2^30
  // leaves, already a power of two.
  if (tree.nodes_.size() >= (std::size_t{1} << 31)) throw DecodeError("ratchet tree too large");
  const std::uint32_t leaves = static_cast<std::uint32_t>((tree.nodes_.size() + 1) / 2);
  // Rounds the leaf count up to a power of two and restores the trailing blanks that write
  // dropped: five nodes read mean three leaves, rounded to four, hence seven nodes.
  tree.resize(node_width(std::bit_ceil(leaves)));
  return tree;
}

Bytes RatchetTree::encode() const {
  Writer w;
  write(w);
  return w.take();
}

const LeafNode* RatchetTree::leaf(LeafIndex l) const {
  // Indices come from peers: one beyond the tree must not wrap around into it.
  if (l >= leaf_count()) return nullptr;
  const NodeIndex n = node_of_leaf(l);
  return blank(n) ? nullptr : std::get_if<LeafNode>(&*nodes_[n]);
}

const ParentNode* RatchetTree::parent_node(NodeIndex n) const {
  return blank(n) ? nullptr : std::get_if<ParentNode>(&*nodes_[n]);
}

// Handing out a changeable node clears the hashes above it at once, not when the caller writes.
// Finish all writes through the pointer before hashing again, or the cache keeps a hash of the old
// content.
ParentNode* RatchetTree::parent_node(NodeIndex n) {
  if (blank(n)) return nullptr;
  changed(n);
  return std::get_if<ParentNode>(&nodes_[n].changeable());
}

const Bytes* RatchetTree::encryption_key(NodeIndex n) const {
  if (blank(n)) return nullptr;
  if (const auto* l = std::get_if<LeafNode>(&*nodes_[n])) return &l->encryption_key;
  return &std::get<ParentNode>(*nodes_[n]).encryption_key;
}

std::optional<LeafIndex> RatchetTree::find_leaf(const std::function<bool(const LeafNode&)>& match) const {
  for (LeafIndex l = 0; l < leaf_count(); ++l) {
    if (const auto* node = leaf(l); node && match(*node)) return l;
  }
  return std::nullopt;
}

// Lists the non-blank nodes that together cover the members below n. A non-blank parent stands for
// its subtree except its unmerged leaves, which follow it; a blank parent gives way to its
// children, left first; a blank leaf gives nothing. With node 5 blank above two members, the
// result is nodes 4 and 6.
std::vector<NodeIndex> RatchetTree::resolution(NodeIndex n) const {
  if (!blank(n)) {
    std::vector<NodeIndex> out{n};
    if (const auto* p = parent_node(n)) {
      for (LeafIndex l : p->unmerged_leaves) out.push_back(node_of_leaf(l));
    }
    return out;
  }
  if (is_leaf(n)) return {};
  auto out = resolution(*left(n));
  auto r = resolution(*right(n));
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Leaves out each parent whose other child has an empty resolution, as no member there needs its
// secret. For leaf 0 of four, with leaf 1 blank and leaf 2 a member, node 1 is dropped and node 3
// stays.
std::vector<NodeIndex> RatchetTree::filtered_direct_path(LeafIndex l) const {
  std::vector<NodeIndex> out;
  NodeIndex child = node_of_leaf(l);
  for (NodeIndex p : direct_path(child, leaf_count())) {
    const NodeIndex copath_child = *sibling(child, leaf_count());
    if (!resolution(copath_child).empty()) out.push_back(p);
    child = p;
  }
  return out;
}

// Makes the same walk and test as filtered_direct_path, so entry i here is the other child of
// entry i there; change the two together.
std::vector<NodeIndex> RatchetTree::filtered_copath(LeafIndex l) const {
  std::vector<NodeIndex> out;
  NodeIndex child = node_of_leaf(l);
  for (NodeIndex p : direct_path(child, leaf_count())) {
    const NodeIndex copath_child = *sibling(child, leaf_count());
    if (!resolution(copath_child).empty()) out.push_back(copath_child);
    child = p;
  }
  return out;
}

namespace {

// Whether a leaf of `excluded` lies below `n`.
bool excludes_below(NodeIndex n, const std::set<LeafIndex>& excluded) {
  if (excluded.empty()) return false;
  // Half the width of the subtree: node 5 at level 1 has span 1 and covers nodes 4 to 6, which are
  // leaves 2 and 3. The set is ordered, so the first excluded leaf at or after the left edge
  // decides.
  const NodeIndex span = (1u << level(n)) - 1;
  const auto first = excluded.lower_bound(leaf_of_node(n - span));
  return first != excluded.end() && *first <= leaf_of_node(n + span);
}

}  // namespace

Bytes RatchetTree::subtree_hash(const CipherSuite& suite, NodeIndex n, const std::set<LeafIndex>& excluded) const {
  // A subtree without excluded leaves hashes as it does in the tree hash, which is kept.
  const bool whole = !excludes_below(n, excluded);
  // The cache does not record the suite, so one tree must be hashed with one suite only.
  if (whole && hashed_[n]) return Bytes(hashes_[n].begin(), hashes_[n].end());
  Writer w;
  if (is_leaf(n)) {
    w.u8(node_type_leaf);
    w.u32(leaf_of_node(n));
    const LeafNode* node = excluded.contains(leaf_of_node(n)) ? nullptr : leaf(leaf_of_node(n));
    w.u8(node ? 1 : 0);
    if (node) node->write(w);
  } else {
    w.u8(node_type_parent);
    const ParentNode* node = parent_node(n);
    w.u8(node ? 1 : 0);
    if (node) {
      ParentNode kept = *node;
      std::erase_if(kept.unmerged_leaves, [&](LeafIndex l) { return excluded.contains(l); });
      kept.write(w);
    }
    w.opaque(subtree_hash(suite, *left(n), excluded));
    w.opaque(subtree_hash(suite, *right(n), excluded));
  }
  Bytes out = hash(suite, w.bytes());
  if (whole) {
    std::copy(out.begin(), out.end(), hashes_[n].begin());
    hashed_[n] = true;
  }
  return out;
}

Bytes RatchetTree::tree_hash(const CipherSuite& suite, NodeIndex n) const { return subtree_hash(suite, n, {}); }

Bytes RatchetTree::tree_hash(const CipherSuite& suite) const { return tree_hash(suite, root(leaf_count())); }

// Node p must not be blank. Leaves unmerged at p are left out of the sibling's hash, so adding a
// leaf, which add_leaf records in that list, does not change the parent hash already stored below
// p.
Bytes RatchetTree::parent_hash(const CipherSuite& suite, NodeIndex p, NodeIndex sibling_node) const {
  const ParentNode& node = *parent_node(p);
  const std::set<LeafIndex> unmerged(node.unmerged_leaves.begin(), node.unmerged_leaves.end());
  Writer w;
  w.opaque(node.encryption_key);
  w.opaque(node.parent_hash);
  w.opaque(subtree_hash(suite, sibling_node, unmerged));
  return hash(suite, w.bytes());
}

LeafIndex RatchetTree::add_leaf(LeafNode leaf_node) {
  LeafIndex l = 0;
  while (l < leaf_count() && !blank(node_of_leaf(l))) ++l;
  if (l == leaf_count()) {
    // Doubling keeps the leaf count a power of two. A fifth member in a full tree of four gets
    // leaf 4, and its parents, nodes 9, 11 and 7, are new and blank, so no unmerged-leaf list
    // takes it.
    const std::uint32_t leaves = leaf_count() == 0 ? 1 : 2 * leaf_count();
    resize(node_width(leaves));
  }
  // Unmerged-leaf lists are kept in increasing order; a leaf taking a gap comes before later ones.
  for (NodeIndex p : direct_path(node_of_leaf(l), leaf_count())) {
    if (auto* parent = parent_node(p)) {
      auto& unmerged = parent->unmerged_leaves;
      unmerged.insert(std::lower_bound(unmerged.begin(), unmerged.end(), l), l);
    }
  }
  set_leaf(l, std::move(leaf_node));
  return l;
}

void RatchetTree::set_leaf(LeafIndex l, LeafNode leaf_node) {
  nodes_[node_of_leaf(l)] = std::move(leaf_node);
  changed(node_of_leaf(l));
}

void RatchetTree::set_parent(NodeIndex n, ParentNode node) {
  nodes_[n] = std::move(node);
  changed(n);
}

void RatchetTree::blank_direct_path(LeafIndex l) {
  for (NodeIndex p : direct_path(node_of_leaf(l), leaf_count())) nodes_[p].reset();
  changed(node_of_leaf(l));
}

void RatchetTree::update_leaf(LeafIndex l, LeafNode leaf_node) {
  set_leaf(l, std::move(leaf_node));
  blank_direct_path(l);
}

// Blanking the path also throws away every unmerged-leaf list that could name l, so no list is
// left pointing at a blank leaf.
void RatchetTree::remove_leaf(LeafIndex l) {
  nodes_[node_of_leaf(l)].reset();
  blank_direct_path(l);
  truncate();
}

void RatchetTree::truncate() {
  // Halve the tree while its right half holds no leaf.
  while (leaf_count() > 1) {
    const std::uint32_t half = leaf_count() / 2;
    bool right_used = false;
    for (LeafIndex l = half; l < leaf_count() && !right_used; ++l) right_used = !blank(node_of_leaf(l));
    if (right_used) break;
    resize(node_width(half));
  }
}

Result<void> RatchetTree::verify_parent_hashes(const CipherSuite& suite) const {
  // Top down: every non-blank parent must have exactly one descendant whose parent hash links to it.
  for (NodeIndex p = 1; p < node_count(); p += 2) {
    const ParentNode* node = parent_node(p);
    if (!node) continue;
    std::size_t links = 0;
    // Each child is tried in turn as the side holding the link, with the other as the sibling that
    // enters the hash.
    for (const auto& [child, other] : {std::pair{*left(p), *right(p)}, std::pair{*right(p), *left(p)}}) {
      const Bytes expected = parent_hash(suite, p, other);
      const auto child_resolution = resolution(child);
      for (NodeIndex d : child_resolution) {
        const Bytes* d_parent_hash = nullptr;
        if (const auto* pn = parent_node(d)) d_parent_hash = &pn->parent_hash;
        if (is_leaf(d)) {
          const auto* ln = leaf(leaf_of_node(d));
          // Only a leaf that came from a commit is compared by its parent hash; other leaves
          // cannot be the link.
          if (ln && ln->source == LeafNodeSource::commit) d_parent_hash = &ln->parent_hash;
        }
        if (!d_parent_hash || *d_parent_hash != expected) continue;
        // P's unmerged leaves under C must be exactly C's resolution without D.
        std::set<NodeIndex> rest(child_resolution.begin(), child_resolution.end());
        rest.erase(d);
        std::set<NodeIndex> unmerged_below;
        const NodeIndex span = (1u << level(child)) - 1;
        for (LeafIndex l : node->unmerged_leaves) {
          const NodeIndex ln = node_of_leaf(l);
          if (ln + span >= child && ln <= child + span) unmerged_below.insert(ln);
        }
        // Say the child is node 1 with leaf 1 unmerged, so its resolution is nodes 1 and 2. If
        // node 1 is the link, node 2 remains, and p must list leaf 1, and no other leaf below node
        // 1, as unmerged.
        if (rest == unmerged_below) ++links;
      }
    }
    if (links != 1) return common::fail("MLS: a parent node of the ratchet tree is not parent-hash valid");
  }
  return {};
}

namespace {

Result<void> refuse_tree(const std::string& why) { return common::fail("MLS: invalid ratchet tree: " + why); }

// Each entry of a parent's unmerged-leaf list names, once and in increasing order, a member below it
// that is also unmerged at every non-blank parent between the two.
Result<void> check_unmerged_leaves(const RatchetTree& tree, NodeIndex p) {
  const auto& unmerged = tree.parent_node(p)->unmerged_leaves;
  const NodeIndex span = (1u << level(p)) - 1;
  for (std::size_t k = 0; k < unmerged.size(); ++k) {
    const LeafIndex l = unmerged[k];
    if (k > 0 && l <= unmerged[k - 1]) return refuse_tree("an unmerged-leaf list is not in increasing order, once each");
    if (!tree.leaf(l)) return refuse_tree("an unmerged leaf is not a member");
    const NodeIndex ln = node_of_leaf(l);
    if (ln + span < p || ln > p + span) return refuse_tree("an unmerged leaf is not below its node");
    // The path climbs from the leaf and stops at p, so only nodes strictly between are tested: for
    // leaf 0 and p = 7 these are nodes 1 and 3.
    for (NodeIndex q : direct_path(ln, tree.leaf_count())) {
      if (q == p) break;
      const ParentNode* between = tree.parent_node(q);
      if (between && !std::binary_search(between->unmerged_leaves.begin(), between->unmerged_leaves.end(), l)) {
        return refuse_tree("a leaf unmerged at a node is not unmerged at a node between them");
      }
    }
  }
  return {};
}

}  // namespace

Result<void> RatchetTree::validate(const CipherSuite& suite, ByteView group_id,
                                   std::optional<std::uint64_t> max_lifetime_span) const {
  std::set<Bytes> encryption_keys;
  std::set<Bytes> signature_keys;
  for (NodeIndex n = 0; n < node_count(); ++n) {
    const Bytes* key = encryption_key(n);
    // Leaves and parents share this set, so a key may occur only once in the whole tree.
    if (key && !encryption_keys.insert(*key).second) {
      return common::fail("MLS: two nodes of the ratchet tree share an encryption key");
    }
    if (const auto* l = is_leaf(n) ? leaf(leaf_of_node(n)) : nullptr;
        l && !signature_keys.insert(l->signature_key).second) {
      return common::fail("MLS: two leaves of the ratchet tree share a signature key");
    }
    if (parent_node(n)) {
      if (!usable_encryption_key(*key)) return refuse_tree("a parent node's encryption key is not a usable X25519 key");
      TIRNA_CHECK(check_unmerged_leaves(*this, n));
    }
  }
  for (LeafIndex l = 0; l < leaf_count(); ++l) {
    const LeafNode* node = leaf(l);
    if (!node) continue;
    LeafNodeCheck check;
    check.source = node->source;
    check.cipher_suite = suite.id;
    check.group_id = group_id;
    check.leaf_index = l;
    check.tree = this;
    check.replaces = l;
    check.in_tree = true;
    check.max_lifetime_span = max_lifetime_span;
    if (auto valid = validate_leaf_node(*node, check); !valid) {
      return common::fail("MLS: leaf " + std::to_string(l) + " of the ratchet tree: " + valid.error().text());
    }
  }
  // Comes last because the parent hashes rely on the unmerged-leaf lists, which by now are known
  // to name only members below their own node.
  return verify_parent_hashes(suite);
}

}  // namespace tirna::platform::mls

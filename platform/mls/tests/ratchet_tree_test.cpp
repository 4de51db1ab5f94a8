/*
 * Exercises the ratchet tree: validation of tampered trees, growth and shrinking, resolutions and
 * filtered paths, unmerged-leaf lists, and the hashes it keeps between changes. Most trees start
 * from the largest published vector for one suite, decoded and then edited through the tree's own
 * calls. Leaves sit at even node indices and parents at odd ones, so leaf 3 is node 6 and, in a
 * tree of four leaves, node 3 is the root.
 */
#include "tirna/platform/mls/ratchet_tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::unhex;

// An encoded tree with the suite and group id that its signatures and hashes depend on.
struct ValidTree {
  CipherSuite suite;
  Bytes group_id;
  Bytes encoded;
};

// The largest tree of the published validation vectors for suite 3.
ValidTree valid_tree() {
  const auto cases = testing::vector_file("tree-validation.json");
  ValidTree best{*CipherSuite::find(suite_chacha20poly1305), {}, {}};
  for (const auto& c : cases) {
    if (c["cipher_suite"] != suite_chacha20poly1305) continue;
    auto tree = unhex(c["tree"]);
    // Size is compared in encoded bytes. The suite is carried over because the whole struct is
    // replaced.
    if (tree.size() > best.encoded.size()) best = {best.suite, unhex(c["group_id"]), std::move(tree)};
  }
  return best;
}

// Dereferences the result unchecked, so the bytes must be known to decode.
RatchetTree decode_tree(const Bytes& bytes) { return *decode(bytes, RatchetTree::read); }

// Gives the refusal's text, or "accepted", so tests can search for the rule that fired. No time is
// passed, so the outcome does not depend on when the test runs.
std::string refusal(const RatchetTree& tree, const ValidTree& v, ByteView group_id) {
  auto result = tree.validate(v.suite, group_id, std::nullopt);
  return result ? std::string("accepted") : result.error().text();
}

TEST(RatchetTree, ValidationCatchesTampering) {
  const auto v = valid_tree();
  const auto tree = decode_tree(v.encoded);
  ASSERT_GT(tree.leaf_count(), 8u);
  ASSERT_TRUE(tree.validate(v.suite, v.group_id, std::nullopt));
  EXPECT_NE(refusal(tree, v, Bytes{0}).find("signature does not verify"), std::string::npos)
      << "signatures bind the group id";

  // Parents have odd indices, so this walks them from the left to the first that is not blank.
  NodeIndex parent_index = 1;
  while (!tree.parent_node(parent_index)) parent_index += 2;
  auto rekeyed = tree;
  // A parent's key enters the parent hash held by a node below it, so the change breaks that link
  // while the leaf signatures stay good.
  rekeyed.parent_node(parent_index)->encryption_key[0] ^= 1;
  EXPECT_NE(refusal(rekeyed, v, v.group_id).find("parent-hash"), std::string::npos);

  auto duplicate = tree;
  duplicate.parent_node(parent_index)->encryption_key = tree.leaf(0)->encryption_key;
  EXPECT_NE(refusal(duplicate, v, v.group_id).find("share an encryption key"), std::string::npos);

  auto forged = tree;
  auto changed = *tree.leaf(0);
  changed.signature[0] ^= 1;
  forged.set_leaf(0, changed);
  EXPECT_NE(refusal(forged, v, v.group_id).find("signature does not verify"), std::string::npos);

  auto same_signer = tree;
  // Picks a leaf whose signature key differs from leaf 0's, so that copying the key makes a real
  // change.
  const LeafIndex second =
      *tree.find_leaf([&](const LeafNode& l) { return l.signature_key != tree.leaf(0)->signature_key; });
  auto copy = *tree.leaf(second);
  copy.signature_key = tree.leaf(0)->signature_key;
  same_signer.set_leaf(second, copy);
  EXPECT_NE(refusal(same_signer, v, v.group_id).find("share a signature key"), std::string::npos);
}

TEST(RatchetTree, AddFillsBlanksThenExtendsAndRemoveTruncates) {
  const auto v = valid_tree();
  auto tree = decode_tree(v.encoded);
  const LeafNode sample = *tree.leaf(0);
  const std::uint32_t leaves = tree.leaf_count();

  // Fill every blank leaf, then one more doubles the tree.
  std::uint32_t members = 0;
  for (LeafIndex l = 0; l < leaves; ++l) members += tree.leaf(l) ? 1 : 0;
  // While blanks remain, a new leaf takes one of them, so its index stays below the old width.
  for (std::uint32_t i = members; i < leaves; ++i) EXPECT_LT(tree.add_leaf(sample), leaves);
  EXPECT_EQ(tree.leaf_count(), leaves);
  // With no blank left the width doubles and the leaf lands at the first new index, equal to the
  // old width.
  EXPECT_EQ(tree.add_leaf(sample), leaves);
  EXPECT_EQ(tree.leaf_count(), 2 * leaves);

  // Removing the only leaf of the right half halves the tree again, and blanks its path.
  tree.remove_leaf(leaves);
  EXPECT_EQ(tree.leaf_count(), leaves);
  tree.remove_leaf(leaves - 1);
  // Nodes above a removed leaf must go blank, since the removed member may know their private
  // keys.
  for (NodeIndex p : direct_path(node_of_leaf(leaves - 1), tree.leaf_count())) EXPECT_TRUE(tree.blank(p));

  // Encoding drops trailing blanks and decoding restores the full width.
  RatchetTree small(sample);
  small.add_leaf(sample);
  small.add_leaf(sample);
  ASSERT_EQ(small.leaf_count(), 4u);
  const auto round = decode_tree(small.encode());
  EXPECT_EQ(round, small);
}

TEST(RatchetTree, UnmergedLeavesJoinResolutionAndFilteredPath) {
  const auto v = valid_tree();
  const RatchetTree base(*decode_tree(v.encoded).leaf(0));
  auto tree = base;
  tree.add_leaf(*decode_tree(v.encoded).leaf(1));  // leaves 0 and 1; root 1 blank
  // Filled before leaf 2 joins, so node 1 is a merged parent of leaves 0 and 1.
  tree.set_parent(1, ParentNode{Bytes(32, 7), {}, {}});
  tree.add_leaf(*decode_tree(v.encoded).leaf(0));  // leaf 2 extends the tree; root 3 blank
  tree.set_parent(3, ParentNode{Bytes(32, 8), {}, {}});
  // Leaf 3 is node 6. Its path is node 5, blank and so without a list, then root 3, which is
  // filled and records the leaf as unmerged.
  tree.add_leaf(*decode_tree(v.encoded).leaf(1));  // leaf 3: unmerged at the root
  ASSERT_EQ(tree.leaf_count(), 4u);
  EXPECT_EQ(tree.parent_node(3)->unmerged_leaves, std::vector<LeafIndex>{3});
  // A filled node resolves to itself followed by its unmerged leaves, here node 6. Blank node 5
  // resolves to what its children do, nodes 4 and 6.
  EXPECT_EQ(tree.resolution(3), (std::vector<NodeIndex>{3, 6}));
  EXPECT_EQ(tree.resolution(5), (std::vector<NodeIndex>{4, 6}));
  // Leaf 0's filtered direct path keeps both parents: copath 2 and copath 5 resolve to members.
  EXPECT_EQ(tree.filtered_direct_path(0), (std::vector<NodeIndex>{1, 3}));
  tree.remove_leaf(1);
  // Removing leaf 1 blanks node 2, so node 1 has nobody on its other side and is filtered out. The
  // root stays, as leaves 2 and 3 are still below node 5.
  EXPECT_EQ(tree.filtered_direct_path(0), (std::vector<NodeIndex>{3}));
}

// Unmerged-leaf lists name members below their node, once each and in increasing order, and a leaf
// unmerged at a node is unmerged at every non-blank node between the two. These checks come before
// any signature is verified.
TEST(RatchetTree, UnmergedLeafListsMustBeConsistent) {
  const auto v = valid_tree();
  const auto source = decode_tree(v.encoded);
  RatchetTree tree(*source.leaf(0));
  for (LeafIndex l = 1; l < 4; ++l) tree.add_leaf(*source.leaf(l));
  // Parents are set after all leaves have joined, so their lists start empty and each case fills
  // them itself.
  for (NodeIndex p : {1u, 3u, 5u}) tree.set_parent(p, ParentNode{Bytes(32, static_cast<std::uint8_t>(p)), {}, {}});
  // The lists go to root 3, above leaves 0 to 3, and node 5, above leaves 2 and 3. Leaf 3 at the
  // root alone skips node 5 between them; leaf 0 at node 5 is on the wrong side. Index 0x80000001
  // doubled in 32 bits would wrap to 2, the node of leaf 1, so the range must be tested on the
  // leaf index itself.
  const struct {
    const char* name;
    std::vector<LeafIndex> at_root, at_right;
    const char* refusal;  // null: no complaint about the lists
  } cases[] = {
      {"consistent", {2, 3}, {2, 3}, nullptr},
      {"listed twice", {3, 3}, {3}, "not in increasing order, once each"},
      {"out of order", {3, 2}, {2, 3}, "not in increasing order, once each"},
      {"outside the tree", {0x8000'0001}, {}, "is not a member"},
      {"not below its node", {}, {0}, "is not below its node"},
      {"skipping a node between", {3}, {}, "not unmerged at a node between"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto edited = tree;
    edited.parent_node(3)->unmerged_leaves = k.at_root;
    edited.parent_node(5)->unmerged_leaves = k.at_right;
    const auto why = refusal(edited, v, v.group_id);
    if (k.refusal) {
      EXPECT_NE(why.find(k.refusal), std::string::npos) << why;
    } else {
      // The made-up parents may still be refused on other grounds, so the consistent case asks
      // just that the lists are not the reason.
      EXPECT_EQ(why.find("unmerged"), std::string::npos) << why;
    }
  }
  auto blank_member = tree;
  blank_member.parent_node(3)->unmerged_leaves = {3};
  blank_member.parent_node(5)->unmerged_leaves = {3};
  blank_member.remove_leaf(3);
  // Removing leaf 3 blanked the nodes above it, so the root is set again, now listing a leaf that
  // is blank though within the tree's width.
  blank_member.set_parent(3, ParentNode{Bytes(32, 3), {}, {3}});
  EXPECT_NE(refusal(blank_member, v, v.group_id).find("is not a member"), std::string::npos);

  auto unusable = tree;
  unusable.parent_node(5)->encryption_key = Bytes(32, 0);
  EXPECT_NE(refusal(unusable, v, v.group_id).find("not a usable X25519 key"), std::string::npos);
}

// The kept subtree hashes follow every kind of change: after each, the tree and parent hashes are
// those of the same tree decoded afresh, which has none kept.
TEST(RatchetTree, KeptHashesFollowEveryChange) {
  const auto v = valid_tree();
  auto tree = decode_tree(v.encoded);
  LeafNode newcomer = *tree.leaf(0);
  // A changed key sets the newcomer apart from leaf 0, so putting it in a leaf alters the hashes.
  newcomer.encryption_key[0] ^= 1;
  auto first_parent = [](const RatchetTree& t) {
    NodeIndex p = 1;
    while (!t.parent_node(p)) p += 2;
    return p;
  };
  // Remembers the original width, so the final step can grow the halved tree back to it.
  const LeafIndex last = tree.leaf_count() - 1;
  const struct {
    const char* name;
    std::function<void(RatchetTree&)> change;
  } steps[] = {
      {"as decoded", [](RatchetTree&) {}},
      {"a leaf added", [&](RatchetTree& t) { t.add_leaf(newcomer); }},
      {"a leaf updated", [&](RatchetTree& t) { t.update_leaf(1, newcomer); }},
      {"a parent changed in place", [&](RatchetTree& t) { t.parent_node(first_parent(t))->encryption_key[0] ^= 1; }},
      {"a parent set", [&](RatchetTree& t) { t.set_parent(first_parent(t), ParentNode{newcomer.encryption_key, {}, {}}); }},
      {"a leaf set", [&](RatchetTree& t) { t.set_leaf(0, newcomer); }},
      {"the right half removed",
       [&](RatchetTree& t) {
         // Read before the loop because removals can shrink the tree. With 16 leaves it is 8, and
         // the loop visits 15 down to 8.
         const LeafIndex half = t.leaf_count() / 2;
         for (LeafIndex l = t.leaf_count(); l-- > half;) {
           if (t.leaf(l)) t.remove_leaf(l);
         }
       }},
      {"grown again", [&](RatchetTree& t) {
         while (t.leaf_count() <= last) t.add_leaf(newcomer);
       }},
  };
  // Steps run in order on one tree and build on each other. The hashes computed after one step are
  // those the next must discard where its change reaches.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(tree);
    const auto fresh = decode_tree(tree.encode());
    // Compared first, so a later mismatch in hashes points to a stale kept value and not to
    // differing trees.
    ASSERT_EQ(tree, fresh);
    EXPECT_EQ(tree.tree_hash(v.suite), fresh.tree_hash(v.suite));
    for (NodeIndex p = 1; p < tree.node_count(); p += 2) {
      // Uses the const overload, since the other hands out a node that can be changed in place,
      // and this loop must only read.
      if (!std::as_const(tree).parent_node(p)) continue;
      // The parent hash depends on which child it is computed for, as it takes in the subtree on
      // the other side, so both are compared.
      for (NodeIndex child : {*left(p), *right(p)}) {
        EXPECT_EQ(tree.parent_hash(v.suite, p, child), fresh.parent_hash(v.suite, p, child)) << "node " << p;
      }
    }
  }
}

}  // namespace
}  // namespace tirna::platform::mls

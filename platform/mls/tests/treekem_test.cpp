/*
 * Checks update paths from both ends: a published path is applied by a receiver, and a freshly
 * created one by every other leaf with keys. The fixture loads tree, context and private keys from
 * one vector, and each test then works on copies of the tree, because creating or applying a path
 * changes the tree it is given. Refusals must leave that copy equal to the original, and successes
 * must bring all members to the same secret, tree and context.
 */
#include "tirna/platform/mls/treekem.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::plain;
using testing::unhex;

// One group as all its members together would see it. `keys` maps a leaf to the private keys it
// knows, indexed by tree node, and `signature_keys` maps a leaf to its signing key.
struct Fixture {
  CipherSuite suite = *CipherSuite::find(suite_chacha20poly1305);
  RatchetTree tree;
  GroupContext context;
  std::map<LeafIndex, NodePrivateKeys> keys;
  std::map<LeafIndex, Bytes> signature_keys;
  UpdatePath path;
  LeafIndex sender = 0;
};

// The first suite-3 case of the published TreeKEM vectors with its first update path.
Fixture fixture() {
  for (const auto& c : testing::vector_file("treekem.json")) {
    if (c["cipher_suite"] != suite_chacha20poly1305) continue;
    Fixture f;
    f.tree = *decode(unhex(c["ratchet_tree"]), RatchetTree::read);
    // The tree hash is computed from the decoded tree instead of being read from the vector, so
    // context and tree agree.
    f.context = {.cipher_suite = f.suite.id,
                 .group_id = unhex(c["group_id"]),
                 .epoch = c["epoch"],
                 .tree_hash = f.tree.tree_hash(f.suite),
                 .confirmed_transcript_hash = unhex(c["confirmed_transcript_hash"]),
                 .extensions = {}};
    for (const auto& leaf : c["leaves_private"]) {
      const LeafIndex index = leaf["index"];
      const Bytes priv = unhex(leaf["encryption_priv"]);
      // A leaf knows its own node's key directly; the keys of nodes above it come from path
      // secrets below.
      f.keys[index].emplace(node_of_leaf(index), SecretBytes(priv.begin(), priv.end()));
      f.signature_keys[index] = unhex(leaf["signature_priv"]);
      for (const auto& p : leaf["path_secrets"]) {
        // The vector gives a path secret, not a key, so the node's key pair is derived from it and
        // the private half kept.
        f.keys[index].emplace(p["node"].get<NodeIndex>(), node_key_pair(f.suite, unhex(p["path_secret"]))->private_key);
      }
    }
    f.sender = c["update_paths"][0]["sender"];
    f.path = *decode(unhex(c["update_paths"][0]["update_path"]), UpdatePath::read);
    // Three or more leaves with keys leave at least two receivers besides the sender; smaller
    // groups are passed over.
    if (f.keys.size() > 2) return f;
  }
  ADD_FAILURE() << "no suitable vector";
  return {};
}

// The lowest leaf with keys that is not the sender, as the map is ordered. It falls back to the
// sender when there is no other.
LeafIndex receiver_of(const Fixture& f) {
  for (const auto& [leaf, _] : f.keys) {
    if (leaf != f.sender) return leaf;
  }
  return f.sender;
}

TEST(TreeKem, RefusesTamperedPathsAndLeavesTheTreeAlone) {
  const auto f = fixture();
  const LeafIndex receiver = receiver_of(f);
  const auto& keys = f.keys.at(receiver);
  {
    auto tree = f.tree;
    // The untouched path has to apply first; otherwise the refusals below could come from a broken
    // fixture and prove nothing.
    ASSERT_TRUE(apply_update_path(f.suite, tree, f.sender, f.path, f.context, receiver, keys));
  }
  struct Case {
    const char* name;
    std::function<void(UpdatePath&)> tamper;
  };
  const Case cases[] = {
      {"parent hash", [](UpdatePath& p) { p.leaf_node.parent_hash[0] ^= 1; }},
      {"public key", [](UpdatePath& p) { p.nodes.back().encryption_key[0] ^= 1; }},
      {"ciphertext",
       [](UpdatePath& p) {
         // Every ciphertext is flipped, since the receiver decrypts just one of them and which one
         // depends on its place in the tree.
         for (auto& n : p.nodes)
           for (auto& c : n.encrypted_path_secret) c.ciphertext[0] ^= 1;
       }},
      {"missing node", [](UpdatePath& p) { p.nodes.pop_back(); }},
      {"leaf source", [](UpdatePath& p) { p.leaf_node.source = LeafNodeSource::update; }},
  };
  for (const auto& c : cases) {
    auto path = f.path;
    c.tamper(path);
    auto tree = f.tree;
    EXPECT_FALSE(apply_update_path(f.suite, tree, f.sender, path, f.context, receiver, keys)) << c.name;
    // A refused path must not leave a half-updated tree behind.
    EXPECT_EQ(tree, f.tree) << c.name;
  }
  auto tree = f.tree;
  // The path is genuine here, but with an empty key map the receiver has nothing to decrypt its
  // path secret with.
  EXPECT_FALSE(apply_update_path(f.suite, tree, f.sender, f.path, f.context, receiver, {})) << "no private key";
  auto other_context = f.context;
  // Path secrets are encrypted under the group context, so a receiver one epoch off cannot open
  // them.
  other_context.epoch += 1;
  EXPECT_FALSE(apply_update_path(f.suite, tree, f.sender, f.path, other_context, receiver, keys)) << "other context";
}

TEST(TreeKem, ExcludedNewMembersGetNoCiphertextAndEveryoneElseAgrees) {
  auto f = fixture();
  // The newcomer reuses an existing member's leaf node. It is added before the tree is copied, so
  // committer and receivers start from the same tree.
  const LeafIndex newcomer = f.tree.add_leaf(*f.tree.leaf(receiver_of(f)));
  auto committer_tree = f.tree;
  auto created = create_update_path(f.suite, committer_tree, f.sender, *f.tree.leaf(f.sender),
                                    f.signature_keys.at(f.sender), f.context, {newcomer});
  ASSERT_TRUE(created) << created.error().text();
  std::size_t ciphertexts = 0;
  for (const auto& n : created->path.nodes) ciphertexts += n.encrypted_path_secret.size();
  for (const auto& [leaf, keys] : f.keys) {
    // The sender made the path and already holds the result; the others have to derive it.
    if (leaf == f.sender) continue;
    auto tree = f.tree;
    // Receivers pass the same exclusion list as the committer, because it changes which ciphertext
    // belongs to which node.
    auto applied = apply_update_path(f.suite, tree, f.sender, created->path, f.context, leaf, keys, {newcomer});
    ASSERT_TRUE(applied) << leaf << ": " << applied.error().text();
    EXPECT_EQ(plain(applied->commit_secret), plain(created->commit_secret));
    EXPECT_EQ(tree, committer_tree);
    EXPECT_EQ(applied->provisional_context, created->provisional_context);
  }
  // Encrypting to the newcomer as well adds ciphertexts.
  auto again = f.tree;
  auto with_newcomer =
      create_update_path(f.suite, again, f.sender, *f.tree.leaf(f.sender), f.signature_keys.at(f.sender), f.context);
  ASSERT_TRUE(with_newcomer);
  std::size_t more = 0;
  for (const auto& n : with_newcomer->path.nodes) more += n.encrypted_path_secret.size();
  // Both paths start from the same tree and sender, so the extra ciphertexts can only be for the
  // newcomer.
  EXPECT_GT(more, ciphertexts);
}

}  // namespace
}  // namespace tirna::platform::mls

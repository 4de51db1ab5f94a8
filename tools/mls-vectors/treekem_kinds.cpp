// treekem.json

#include "tirna/platform/mls/treekem.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// What one member holds in private: its signing key, and the decryption keys by node index, for
// its own leaf and for parents above it.
struct PrivateLeaf {
  Bytes signature_priv;
  mls::NodePrivateKeys keys;
};

common::SecretBytes secret(const Bytes& b) { return common::SecretBytes(b.begin(), b.end()); }

// Rebuilds each member's private state from the case. The path secrets are turned into key pairs,
// and every public half must equal the key in the tree, so a mismatch is reported here and not as
// a failed decryption later.
std::map<mls::LeafIndex, PrivateLeaf> private_leaves(const mls::CipherSuite& suite, const mls::RatchetTree& tree,
                                                     const json& entries) {
  std::map<mls::LeafIndex, PrivateLeaf> out;
  for (const auto& e : entries) {
    const auto index = e.at("index").get<mls::LeafIndex>();
    PrivateLeaf leaf{hex(e.at("signature_priv")), {}};
    // Keys are filed under node indices, not leaf indices: leaf 3 is node 6.
    leaf.keys.emplace(mls::node_of_leaf(index), secret(hex(e.at("encryption_priv"))));
    for (const auto& p : e.at("path_secrets")) {
      const auto node = p.at("node").get<mls::NodeIndex>();
      auto keys = value_of(mls::node_key_pair(suite, hex(p.at("path_secret"))), "node key pair");
      // The pointer is tested before it is read, so a node without a key fails the case.
      const Bytes* tree_key = tree.encryption_key(node);
      expect(tree_key && *tree_key == keys.public_key,
             "private state of leaf " + std::to_string(index) + " does not match node " + std::to_string(node));
      leaf.keys.emplace(node, std::move(keys.private_key));
    }
    out.emplace(index, std::move(leaf));
  }
  return out;
}

// Tests each update path twice over: the published path is applied by all other members with
// private state, then a path created here is applied by the same members.
void treekem(const json& c) {
  const auto suite = suite_of(c);
  const auto tree = value_of(mls::decode(hex(c.at("ratchet_tree")), mls::RatchetTree::read), "ratchet_tree");
  const auto leaves = private_leaves(suite, tree, c.at("leaves_private"));
  // The tree hash is computed from the decoded tree, not read from the case.
  const mls::GroupContext context{.cipher_suite = suite.id,
                                  .group_id = hex(c.at("group_id")),
                                  .epoch = c.at("epoch").get<std::uint64_t>(),
                                  .tree_hash = tree.tree_hash(suite),
                                  .confirmed_transcript_hash = hex(c.at("confirmed_transcript_hash")),
                                  .extensions = {}};

  for (const auto& u : c.at("update_paths")) {
    const auto sender = u.at("sender").get<mls::LeafIndex>();
    const std::string from = " from sender " + std::to_string(sender);
    const auto path = value_of(mls::decode(hex(u.at("update_path")), mls::UpdatePath::read), "update_path");
    const auto& expected_secrets = u.at("path_secrets");
    // Keeps the tree of the last receiver, whose hash is checked after the loop. It stays empty if
    // the sender is the only leaf with private state.
    std::optional<mls::RatchetTree> merged;
    for (const auto& [j, leaf] : leaves) {
      if (j == sender) continue;
      // Applying a path changes the tree it is given, so every receiver starts from a copy of the
      // original.
      auto copy = tree;
      const auto applied = value_of(mls::apply_update_path(suite, copy, sender, path, context, j, leaf.keys),
                                    "applying the update path" + from + " at leaf " + std::to_string(j));
      // The expected secrets are indexed by leaf number, while the commit secret is the same for
      // all receivers.
      expect_bytes(applied.path_secret, hex(expected_secrets[j]), "path secret at leaf " + std::to_string(j) + from);
      expect_bytes(applied.commit_secret, hex(u.at("commit_secret")), "commit secret" + from);
      merged = std::move(copy);
    }
    expect(merged.has_value(), "no receiver for the update path" + from);
    expect_bytes(merged->tree_hash(suite), hex(u.at("tree_hash_after")), "tree hash after" + from);

    const auto own = leaves.find(sender);
    expect(own != leaves.end(), "no private state for sender" + from);
    // The committer also works on a copy, as `tree` is still the starting point for the receivers
    // below.
    auto ours = tree;
    const auto created =
        value_of(mls::create_update_path(suite, ours, sender, *tree.leaf(sender), own->second.signature_priv, context),
                 "creating an update path" + from);
    // A newly created path has no published values to compare with. Instead each receiver must
    // reach the committer's commit secret and an identical tree.
    for (const auto& [j, leaf] : leaves) {
      if (j == sender) continue;
      auto copy = tree;
      const auto applied = value_of(mls::apply_update_path(suite, copy, sender, created.path, context, j, leaf.keys),
                                    "applying a fresh update path" + from + " at leaf " + std::to_string(j));
      expect_bytes(applied.commit_secret, created.commit_secret, "fresh commit secret" + from);
      expect(copy == ours, "receiver's tree differs from the committer's" + from);
    }
  }
}

}  // namespace

void register_treekem_kinds(std::map<std::string, Handler>& table) { table["treekem.json"] = treekem; }

}  // namespace tirna::mls_vectors

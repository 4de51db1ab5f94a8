#include "tirna/platform/mls/treekem.hpp"

#include <sodium.h>

#include <algorithm>

#include "try.hpp"

namespace tirna::platform::mls {
namespace {

std::vector<NodeIndex> resolution_without(const RatchetTree& tree, NodeIndex n, const std::set<LeafIndex>& excluded) {
  auto res = tree.resolution(n);
  std::erase_if(res, [&](NodeIndex x) { return is_leaf(x) && excluded.contains(leaf_of_node(x)); });
  return res;
}

// Blanks the sender's direct path, sets the new public keys on its filtered direct path and
// their parent hashes from the root down; returns the parent hash the sender's leaf must carry.
Bytes merge_path_keys(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, const std::vector<NodeIndex>& path,
                      const std::vector<NodeIndex>& copath, const std::vector<Bytes>& public_keys) {
  tree.blank_direct_path(sender);
  for (std::size_t k = 0; k < path.size(); ++k) tree.set_parent(path[k], ParentNode{public_keys[k], {}, {}});
  for (std::size_t k = path.size(); k-- > 1;) {
    tree.parent_node(path[k - 1])->parent_hash = tree.parent_hash(suite, path[k], copath[k]);
  }
  return path.empty() ? Bytes{} : tree.parent_hash(suite, path[0], copath[0]);
}

SecretBytes random_secret() {
  SecretBytes s(CipherSuite::hash_size);
  randombytes_buf(s.data(), s.size());
  return s;
}

}  // namespace

Result<SecretBytes> next_path_secret(const CipherSuite& suite, ByteView path_secret) {
  return derive_secret(suite, path_secret, "path");
}

Result<hpke::KeyPair> node_key_pair(const CipherSuite& suite, ByteView path_secret) {
  TIRNA_TRY(auto node_secret, derive_secret(suite, path_secret, "node"));
  return hpke::derive_key_pair(node_secret);
}

Result<CreatedPath> create_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, LeafNode leaf,
                                       ByteView signature_private_key, GroupContext context,
                                       const std::set<LeafIndex>& excluded) {
  if (!tree.leaf(sender)) return common::fail("MLS: the committer's leaf is blank");
  if (sodium_init() < 0) return common::fail("MLS: the random generator is unavailable");
  RatchetTree updated = tree;
  const auto path = updated.filtered_direct_path(sender);
  const auto copath = updated.filtered_copath(sender);

  CreatedPath out;
  const SecretBytes leaf_secret = random_secret();
  TIRNA_TRY(auto leaf_keys, node_key_pair(suite, leaf_secret));
  TIRNA_TRY(auto path_secret, next_path_secret(suite, leaf_secret));
  std::vector<Bytes> public_keys;
  for (NodeIndex n : path) {
    TIRNA_TRY(auto keys, node_key_pair(suite, path_secret));
    public_keys.push_back(keys.public_key);
    out.private_keys.emplace(n, std::move(keys.private_key));
    out.path_secrets.emplace(n, path_secret);
    TIRNA_TRY(path_secret, next_path_secret(suite, path_secret));
  }
  out.commit_secret = std::move(path_secret);

  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = LeafNodeSource::commit;
  leaf.parent_hash = merge_path_keys(suite, updated, sender, path, copath, public_keys);
  TIRNA_CHECK(leaf.sign(signature_private_key, context.group_id, sender));
  updated.set_leaf(sender, leaf);
  out.private_keys.emplace(node_of_leaf(sender), std::move(leaf_keys.private_key));

  context.tree_hash = updated.tree_hash(suite);
  const Bytes context_bytes = context.encode();
  out.path.leaf_node = std::move(leaf);
  for (std::size_t k = 0; k < path.size(); ++k) {
    UpdatePathNode node{public_keys[k], {}};
    for (NodeIndex r : resolution_without(updated, copath[k], excluded)) {
      // An unmerged leaf that is not a member only occurs in a tree that failed validation.
      const Bytes* key = updated.encryption_key(r);
      if (!key) return common::fail("MLS: the ratchet tree lists a blank node as unmerged");
      TIRNA_TRY(auto sealed,
                encrypt_with_label(suite, *key, "UpdatePathNode", context_bytes, out.path_secrets.at(path[k])));
      node.encrypted_path_secret.push_back(std::move(sealed));
    }
    out.path.nodes.push_back(std::move(node));
  }
  out.provisional_context = std::move(context);
  tree = std::move(updated);
  return out;
}

Result<AppliedPath> apply_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender,
                                      const UpdatePath& path, GroupContext context, LeafIndex receiver,
                                      const NodePrivateKeys& receiver_keys, const std::set<LeafIndex>& excluded) {
  if (sender == receiver) return common::fail("MLS: a member cannot apply its own update path");
  if (!tree.leaf(sender)) return common::fail("MLS: the committer's leaf is blank");
  if (path.leaf_node.source != LeafNodeSource::commit)
    return common::fail("MLS: the update path's leaf is not from a commit");
  RatchetTree updated = tree;
  const auto direct = updated.filtered_direct_path(sender);
  const auto copath = updated.filtered_copath(sender);
  if (path.nodes.size() != direct.size()) return common::fail("MLS: the update path does not match the tree");

  std::vector<Bytes> public_keys;
  for (const auto& n : path.nodes) public_keys.push_back(n.encryption_key);
  const Bytes leaf_parent_hash = merge_path_keys(suite, updated, sender, direct, copath, public_keys);
  if (leaf_parent_hash != path.leaf_node.parent_hash)
    return common::fail("MLS: the update path's parent hash is wrong");
  if (!path.leaf_node.verify(context.group_id, sender))
    return common::fail("MLS: the update path's leaf signature is wrong");
  updated.set_leaf(sender, path.leaf_node);

  context.tree_hash = updated.tree_hash(suite);
  const Bytes context_bytes = context.encode();
  const NodeIndex own = node_of_leaf(receiver);
  const auto k = static_cast<std::size_t>(
      std::find_if(copath.begin(), copath.end(), [&](NodeIndex c) { return in_subtree(own, c); }) - copath.begin());
  if (k == copath.size()) return common::fail("MLS: the receiver is not below the update path");

  const auto resolution = resolution_without(updated, copath[k], excluded);
  const auto& ciphertexts = path.nodes[k].encrypted_path_secret;
  if (ciphertexts.size() != resolution.size())
    return common::fail("MLS: the update path has the wrong number of ciphertexts");
  const auto held =
      std::find_if(resolution.begin(), resolution.end(), [&](NodeIndex r) { return receiver_keys.contains(r); });
  if (held == resolution.end()) return common::fail("MLS: no private key for the update path");
  const auto& ciphertext = ciphertexts[static_cast<std::size_t>(held - resolution.begin())];
  TIRNA_TRY(auto decrypted,
            decrypt_with_label(suite, receiver_keys.at(*held), "UpdatePathNode", context_bytes, ciphertext));

  AppliedPath out;
  out.path_secret.assign(decrypted.begin(), decrypted.end());
  common::secure_zero(decrypted.data(), decrypted.size());
  SecretBytes path_secret = out.path_secret;
  for (std::size_t m = k; m < direct.size(); ++m) {
    TIRNA_TRY(auto keys, node_key_pair(suite, path_secret));
    if (keys.public_key != public_keys[m])
      return common::fail("MLS: a derived path key does not match the update path");
    out.private_keys.emplace(direct[m], std::move(keys.private_key));
    TIRNA_TRY(path_secret, next_path_secret(suite, path_secret));
  }
  out.commit_secret = std::move(path_secret);
  out.provisional_context = std::move(context);
  tree = std::move(updated);
  return out;
}

}  // namespace tirna::platform::mls

/*
 * Builds, checks and applies the update path of a commit, which gives new keys to the sender's
 * leaf and to the ancestors on its filtered direct path. The sender derives a chain of secrets
 * from the leaf upwards and encrypts each one to the nodes below the matching copath node. A
 * receiver first merges the public keys into the tree, then opens the one ciphertext meant for it
 * and derives the rest of the chain. Both sides encrypt under the group context with the new tree
 * hash, so the tree must be updated first. Changes are made on a copy, and the caller's tree is
 * replaced only on success.
 */
#include "tirna/platform/mls/treekem.hpp"

#include <sodium.h>

#include <algorithm>

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {
namespace {

// Drops excluded leaves alone; a parent node in the resolution stays even if excluded leaves lie
// below it.
std::vector<NodeIndex> resolution_without(const RatchetTree& tree, NodeIndex n, const std::set<LeafIndex>& excluded) {
  auto res = tree.resolution(n);
  std::erase_if(res, [&](NodeIndex x) { return is_leaf(x) && excluded.contains(leaf_of_node(x)); });
  return res;
}

// The sender's filtered direct path, the copath nodes that go with it and their resolutions without
// the leaves in `excluded`, from one resolution of each copath node.
struct PathShape {
  std::vector<NodeIndex> direct;
  std::vector<NodeIndex> copath;
  std::vector<std::vector<NodeIndex>> resolutions;
};

// Walks from the leaf to the root and keeps three parallel vectors: entry k of each belongs to the
// same step of the path. A step whose copath node has an empty resolution is left out, as nobody
// there could receive a secret.
PathShape path_shape(const RatchetTree& tree, LeafIndex sender, const std::set<LeafIndex>& excluded) {
  PathShape shape;
  NodeIndex child = node_of_leaf(sender);
  for (NodeIndex p : direct_path(child, tree.leaf_count())) {
    const NodeIndex copath_child = *sibling(child, tree.leaf_count());
    // Must advance before the `continue` below, or the next sibling would be taken from the wrong
    // level.
    child = p;
    auto resolution = tree.resolution(copath_child);
    // Tested before the excluded leaves are removed. A copath node with only excluded leaves below
    // it therefore keeps its place on the path, with zero ciphertexts, and the path's length does
    // not depend on `excluded`.
    if (resolution.empty()) continue;
    std::erase_if(resolution, [&](NodeIndex x) { return is_leaf(x) && excluded.contains(leaf_of_node(x)); });
    shape.direct.push_back(p);
    shape.copath.push_back(copath_child);
    shape.resolutions.push_back(std::move(resolution));
  }
  return shape;
}

// Blanks the sender's direct path, sets the new public keys on its filtered direct path and
// their parent hashes from the root down; returns the parent hash the sender's leaf must carry.
Bytes merge_path_keys(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, const std::vector<NodeIndex>& path,
                      const std::vector<NodeIndex>& copath, const std::vector<Bytes>& public_keys) {
  tree.blank_direct_path(sender);
  for (std::size_t k = 0; k < path.size(); ++k) tree.set_parent(path[k], ParentNode{public_keys[k], {}, {}});
  // A node's parent hash covers the hash stored in the node above it, so the upper one must be
  // final first. With three path nodes, k = 2 fills path[1] and k = 1 fills path[0]; the topmost,
  // path[2], keeps an empty hash.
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

// The derivation runs one way: whoever holds the secret of a node can compute those further up the
// path, but not those below.
Result<SecretBytes> next_path_secret(const CipherSuite& suite, ByteView path_secret) {
  return derive_secret(suite, path_secret, "path");
}

// The "node" label keeps the key pair's seed apart from the "path" chain, so a node's private key
// does not reveal the next path secret.
Result<hpke::KeyPair> node_key_pair(const CipherSuite& suite, ByteView path_secret) {
  TIRNA_TRY(auto node_secret, derive_secret(suite, path_secret, "node"));
  return hpke::derive_key_pair(node_secret);
}

// Works in a fixed order: derive the keys, merge them, sign the leaf, hash the tree, then encrypt.
// Each step uses the result of earlier ones, and an error at any point leaves `tree` as it was.
Result<CreatedPath> create_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, LeafNode leaf,
                                       ByteView signature_private_key, GroupContext context,
                                       const std::set<LeafIndex>& excluded) {
  if (!tree.leaf(sender)) return common::fail("MLS: the committer's leaf is blank");
  // `sodium_init` returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return common::fail("MLS: the random generator is unavailable");
  RatchetTree updated = tree;
  // The path and copath are taken before the merge blanks the sender's direct path, and are kept
  // in parallel for the rest of the function.
  const auto path = updated.filtered_direct_path(sender);
  const auto copath = updated.filtered_copath(sender);

  CreatedPath out;
  const SecretBytes leaf_secret = random_secret();
  TIRNA_TRY(auto leaf_keys, node_key_pair(suite, leaf_secret));
  // The leaf secret yields the leaf's key pair and the first path secret, and is not itself part
  // of the result.
  TIRNA_TRY(auto path_secret, next_path_secret(suite, leaf_secret));
  std::vector<Bytes> public_keys;
  for (NodeIndex n : path) {
    TIRNA_TRY(auto keys, node_key_pair(suite, path_secret));
    public_keys.push_back(keys.public_key);
    out.private_keys.emplace(n, std::move(keys.private_key));
    // Copied, because the next line overwrites `path_secret` with the secret of the next node up.
    out.path_secrets.emplace(n, path_secret);
    TIRNA_TRY(path_secret, next_path_secret(suite, path_secret));
  }
  // The commit secret lies one step past the last path node. With two nodes the chain is leaf
  // secret, p1, p2, and p3 becomes the commit secret; with none it is p1.
  out.commit_secret = std::move(path_secret);

  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = LeafNodeSource::commit;
  // Must be set before signing, since the leaf's signature covers its parent hash.
  leaf.parent_hash = merge_path_keys(suite, updated, sender, path, copath, public_keys);
  TIRNA_CHECK(leaf.sign(signature_private_key, context.group_id, sender));
  updated.set_leaf(sender, leaf);
  out.private_keys.emplace(node_of_leaf(sender), std::move(leaf_keys.private_key));

  // Taken once the signed leaf is in place, so that a receiver who merges the same path arrives at
  // the same hash and the same encryption context.
  context.tree_hash = updated.tree_hash(suite);
  const Bytes context_bytes = context.encode();
  out.path.leaf_node = std::move(leaf);
  for (std::size_t k = 0; k < path.size(); ++k) {
    UpdatePathNode node{public_keys[k], {}};
    // Ciphertexts are appended in resolution order. They carry no node index, so the receiver
    // picks its own by position alone.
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

namespace {

Result<void> refuse_path(const char* why) { return common::fail(std::string("MLS: invalid update path: ") + why); }

// The path's public keys are usable, differ from each other and appear in no node of `tree` but the
// sender's own leaf, which the path replaces.
Result<void> check_path_keys(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path) {
  if (!usable_encryption_key(path.leaf_node.encryption_key)) return refuse_path("its leaf key is not a usable X25519 key");
  std::vector<const Bytes*> keys{&path.leaf_node.encryption_key};
  for (const auto& n : path.nodes) {
    if (!usable_encryption_key(n.encryption_key)) return refuse_path("a node key is not a usable X25519 key");
    keys.push_back(&n.encryption_key);
  }
  // Compares every pair. `merge_update_path` has already matched the node count to the tree, so
  // the list is no longer than the tree's height plus one.
  for (std::size_t a = 0; a < keys.size(); ++a) {
    for (std::size_t b = a + 1; b < keys.size(); ++b) {
      if (*keys[a] == *keys[b]) return refuse_path("a public key appears twice in it");
    }
  }
  // The tree passed in is the one before the merge, so the keys about to be replaced on the
  // sender's direct path count as taken too. Blank nodes have no key and are passed over.
  for (NodeIndex n = 0; n < tree.node_count(); ++n) {
    const Bytes* key = tree.encryption_key(n);
    if (!key || n == node_of_leaf(sender)) continue;
    if (std::any_of(keys.begin(), keys.end(), [&](const Bytes* k) { return *k == *key; })) {
      return refuse_path("one of its public keys is already in the tree");
    }
  }
  return {};
}

}  // namespace

// Handles the public half of a path and needs no private key. The counts are compared first,
// because the later steps index the path and the tree shape in parallel. The given tree stays
// untouched; the merged copy is returned with the context that decryption needs.
Result<MergedPath> merge_update_path(const CipherSuite& suite, const RatchetTree& tree, LeafIndex sender,
                                     const UpdatePath& path, GroupContext context,
                                     const std::set<LeafIndex>& excluded) {
  if (!tree.leaf(sender)) return common::fail("MLS: the committer's leaf is blank");
  if (path.leaf_node.source != LeafNodeSource::commit)
    return common::fail("MLS: the update path's leaf is not from a commit");
  // Merging the path changes no copath node, so the shape holds for the merged tree too.
  const auto shape = path_shape(tree, sender, excluded);
  if (path.nodes.size() != shape.direct.size()) return common::fail("MLS: the update path does not match the tree");
  for (std::size_t k = 0; k < shape.direct.size(); ++k) {
    if (path.nodes[k].encrypted_path_secret.size() != shape.resolutions[k].size())
      return common::fail("MLS: the update path has the wrong number of ciphertexts");
  }
  TIRNA_CHECK(check_path_keys(tree, sender, path));

  RatchetTree updated = tree;
  std::vector<Bytes> public_keys;
  for (const auto& n : path.nodes) public_keys.push_back(n.encryption_key);
  const Bytes leaf_parent_hash = merge_path_keys(suite, updated, sender, shape.direct, shape.copath, public_keys);
  // The hash is recomputed from the merged keys and must equal the one in the leaf, which ties the
  // signed leaf to exactly these parent nodes.
  if (leaf_parent_hash != path.leaf_node.parent_hash)
    return common::fail("MLS: the update path's parent hash is wrong");
  // The group id and the sender's index go into the check, so a leaf signed for another group or
  // position fails.
  if (!path.leaf_node.verify(context.group_id, sender))
    return common::fail("MLS: the update path's leaf signature is wrong");
  updated.set_leaf(sender, path.leaf_node);
  context.tree_hash = updated.tree_hash(suite);
  return MergedPath{std::move(updated), std::move(context)};
}

// Expects `provisional` to be the context produced by merging this same path, as it is the
// encryption context. Gives the receiver the private keys from its lowest shared path node
// upwards, along with the commit secret.
Result<AppliedPath> decrypt_update_path(const CipherSuite& suite, const RatchetTree& tree, LeafIndex sender,
                                        const UpdatePath& path, const GroupContext& provisional, LeafIndex receiver,
                                        const NodePrivateKeys& receiver_keys, const std::set<LeafIndex>& excluded) {
  if (sender == receiver) return common::fail("MLS: a member cannot apply its own update path");
  const auto shape = path_shape(tree, sender, excluded);
  const auto& direct = shape.direct;
  const auto& copath = shape.copath;
  if (path.nodes.size() != direct.size()) return common::fail("MLS: the update path does not match the tree");
  const NodeIndex own = node_of_leaf(receiver);
  // Finds the copath node above the receiver, and so the lowest path node they share. With four
  // leaves and the sender at node 0, the path is 1, 3 and the copath 2, 5; a receiver at node 6
  // lies under 5, so k = 1.
  const auto k = static_cast<std::size_t>(
      std::find_if(copath.begin(), copath.end(), [&](NodeIndex c) { return in_subtree(own, c); }) - copath.begin());
  if (k == copath.size()) return common::fail("MLS: the receiver is not below the update path");

  const auto& resolution = shape.resolutions[k];
  const auto& ciphertexts = path.nodes[k].encrypted_path_secret;
  if (ciphertexts.size() != resolution.size())
    return common::fail("MLS: the update path has the wrong number of ciphertexts");
  // The receiver may hold the key of its own leaf or of a parent above it. The position of the
  // first match in the resolution is also the index of the ciphertext.
  const auto held =
      std::find_if(resolution.begin(), resolution.end(), [&](NodeIndex r) { return receiver_keys.contains(r); });
  if (held == resolution.end()) return common::fail("MLS: no private key for the update path");
  const auto& ciphertext = ciphertexts[static_cast<std::size_t>(held - resolution.begin())];
  TIRNA_TRY(auto decrypted, decrypt_with_label(suite, receiver_keys.at(*held), "UpdatePathNode", provisional.encode(),
                                               ciphertext));

  AppliedPath out;
  out.path_secret.assign(decrypted.begin(), decrypted.end());
  common::secure_zero(decrypted.data(), decrypted.size());
  SecretBytes path_secret = out.path_secret;
  // Starts at k, since the secrets of lower path nodes cannot be derived from this one. In the
  // example above only node 3 gets a private key.
  for (std::size_t m = k; m < direct.size(); ++m) {
    TIRNA_TRY(auto keys, node_key_pair(suite, path_secret));
    // Catches a ciphertext whose secret does not lead to the public keys sent in the path; going
    // on would leave this member with keys that differ from the tree's.
    if (keys.public_key != path.nodes[m].encryption_key)
      return common::fail("MLS: a derived path key does not match the update path");
    out.private_keys.emplace(direct[m], std::move(keys.private_key));
    TIRNA_TRY(path_secret, next_path_secret(suite, path_secret));
  }
  out.commit_secret = std::move(path_secret);
  out.provisional_context = provisional;
  return out;
}

Result<AppliedPath> apply_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender,
                                      const UpdatePath& path, GroupContext context, LeafIndex receiver,
                                      const NodePrivateKeys& receiver_keys, const std::set<LeafIndex>& excluded) {
  // Refused here already, before the work of merging; `decrypt_update_path` makes the same test
  // for callers that use it directly.
  if (sender == receiver) return common::fail("MLS: a member cannot apply its own update path");
  TIRNA_TRY(auto merged, merge_update_path(suite, tree, sender, path, std::move(context), excluded));
  TIRNA_TRY(auto applied, decrypt_update_path(suite, merged.tree, sender, path, merged.provisional_context, receiver,
                                              receiver_keys, excluded));
  // Reached only when both halves succeeded, so a path that merges but does not decrypt leaves the
  // caller's tree unchanged.
  tree = std::move(merged.tree);
  return applied;
}

}  // namespace tirna::platform::mls

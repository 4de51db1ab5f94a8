#pragma once
// TreeKEM (RFC 9420 sections 7.4 to 7.6 and 12.4.2): creating an UpdatePath from a fresh leaf
// secret and applying a received one.

#include <map>
#include <set>

#include "tirna/platform/hpke/hpke.hpp"
#include "tirna/platform/mls/commit.hpp"
#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::platform::mls {

// HPKE private keys by node index: a member's own leaf and the parents it knows.
using NodePrivateKeys = std::map<NodeIndex, SecretBytes>;

Result<SecretBytes> next_path_secret(const CipherSuite& suite, ByteView path_secret);
// node_secret = DeriveSecret(path_secret, "node"), then KEM.DeriveKeyPair.
Result<hpke::KeyPair> node_key_pair(const CipherSuite& suite, ByteView path_secret);

struct CreatedPath {
  UpdatePath path;
  SecretBytes commit_secret;
  NodePrivateKeys private_keys;  // the new leaf key and every key on the filtered direct path
  // The path secret of each filtered direct path node, for joiners' GroupSecrets.
  std::map<NodeIndex, SecretBytes> path_secrets;
  GroupContext provisional_context;  // `context` with the tree hash after the update
};

// Replaces `sender`'s leaf and direct path in `tree` with fresh keys. `leaf` supplies the
// credential, capabilities and extensions of the new leaf node, which is signed with
// `signature_private_key`. Path secrets are encrypted to the copath resolutions, leaving out the
// leaves in `excluded` (members added by the same commit).
Result<CreatedPath> create_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, LeafNode leaf,
                                       ByteView signature_private_key, GroupContext context,
                                       const std::set<LeafIndex>& excluded = {});

struct MergedPath {
  RatchetTree tree;
  GroupContext provisional_context;  // the context path secrets are encrypted under
};

// Checks `path` from `sender` against `tree` and merges it into a copy: one node for each node of
// the filtered direct path, each with usable public keys found nowhere else in the tree or the
// path, and as many ciphertexts as its copath node's resolution (without the leaves in `excluded`)
// has members; the leaf's parent hash and signature. The provisional context is `context` with the
// merged tree's hash.
Result<MergedPath> merge_update_path(const CipherSuite& suite, const RatchetTree& tree, LeafIndex sender,
                                     const UpdatePath& path, GroupContext context,
                                     const std::set<LeafIndex>& excluded = {});

struct AppliedPath {
  SecretBytes path_secret;  // the one decrypted
  SecretBytes commit_secret;
  NodePrivateKeys private_keys;  // the keys of the updated nodes above the common ancestor
  GroupContext provisional_context;
};

// Decrypts the path secret for `receiver` from `path`, already merged into `tree` under
// `provisional`, with the receiver's private keys, checking every derived public key against the
// path.
Result<AppliedPath> decrypt_update_path(const CipherSuite& suite, const RatchetTree& tree, LeafIndex sender,
                                        const UpdatePath& path, const GroupContext& provisional, LeafIndex receiver,
                                        const NodePrivateKeys& receiver_keys,
                                        const std::set<LeafIndex>& excluded = {});

// Both steps; `tree` is left unchanged on failure.
Result<AppliedPath> apply_update_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender,
                                      const UpdatePath& path, GroupContext context, LeafIndex receiver,
                                      const NodePrivateKeys& receiver_keys, const std::set<LeafIndex>& excluded = {});

}  // namespace tirna::platform::mls

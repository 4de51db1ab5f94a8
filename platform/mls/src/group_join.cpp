// Joining a group: from a Welcome, or by an external commit from a GroupInfo.

#include <sodium.h>

#include <algorithm>

#include "commit_engine.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/message_protection.hpp"
#include "tirna/platform/mls/welcome_crypto.hpp"

namespace tirna::platform::mls {
namespace {

// What a joiner checks of the group context before anything else: its protocol version.
Result<void> check_context(const GroupContext& context) {
  if (context.version != protocol_version_mls10) return common::fail("MLS: the group's protocol version is not mls10");
  return {};
}

// The signer's key is taken from the tree, so the caller first matches the tree against the hash
// in the group context. A blank signer leaf gives the same error as a bad signature.
Result<void> verify_group_info(const GroupInfo& info, const RatchetTree& tree) {
  const LeafNode* signer = tree.leaf(info.signer);
  if (!signer || !info.verify(signer->signature_key))
    return common::fail("MLS: the GroupInfo signature does not verify");
  return {};
}

// The tree a joiner takes: the one sent beside the Welcome or GroupInfo (`given`, empty when none
// was), or the one in the GroupInfo's ratchet_tree extension. The cheap checks come first: it must
// be the one the group context names and hold the GroupInfo's signer; then it must be valid
// throughout, with every member supporting the group's extensions.
Result<RatchetTree> checked_tree(const CipherSuite& suite, const GroupInfo& info, ByteView given,
                                 const GroupPolicy& policy) {
  const GroupContext& context = info.group_context;
  const Extension* inside = find_extension(info.extensions, extension_ratchet_tree);
  // When the tree comes both ways, the two must be equal byte for byte; after that it makes no
  // difference which one is decoded.
  if (inside && !given.empty() && !std::equal(given.begin(), given.end(), inside->data.begin(), inside->data.end())) {
    return common::fail("MLS: the ratchet tree sent beside the GroupInfo differs from the one inside it");
  }
  if (!inside && given.empty()) return common::fail("MLS: no ratchet tree was sent and the GroupInfo carries none");
  TIRNA_TRY(auto tree, decode(inside ? ByteView(inside->data) : given, RatchetTree::read));
  // Ties the tree to the GroupInfo: a tree with another member or key hashes differently and is
  // refused before its contents are used.
  if (tree.tree_hash(suite) != context.tree_hash) return common::fail("MLS: the ratchet tree does not match the group");
  TIRNA_CHECK(verify_group_info(info, tree));
  TIRNA_CHECK(tree.validate(suite, context.group_id, policy.max_lifetime_span));
  TIRNA_CHECK(check_members_support(tree, context.extensions));
  return tree;
}

// A Welcome must not replace a group this device is still a member of.
Result<void> check_not_joined(const Storage& storage, ByteView group_id) {
  if (!storage.group(group_id)) return {};
  // A stored group that is no longer active may be replaced. One that fails to load counts as
  // still joined, so the Welcome is refused.
  const auto held = Group::load(storage, group_id);
  if (held && !held->active()) return {};
  return common::fail("MLS: the Welcome is for a group this device is already a member of");
}

// The keys of the path secret's node and the nodes above it on the committer's filtered direct
// path, each checked against the tree.
Result<NodePrivateKeys> keys_from_path_secret(const CipherSuite& suite, const RatchetTree& tree, LeafIndex committer,
                                              LeafIndex own, SecretBytes path_secret) {
  NodePrivateKeys keys;
  bool reached = false;
  for (NodeIndex n : tree.filtered_direct_path(committer)) {
    // Once reached, the flag stays set for the rest of the way up. In a full tree of four leaves
    // with committer 0, a joiner at leaf 3 skips node 1 and starts at node 3; a joiner at leaf 1
    // starts at node 1 and derives the secret for node 3 from it.
    reached = reached || in_subtree(node_of_leaf(own), n);
    if (!reached) continue;
    TIRNA_TRY(auto pair, node_key_pair(suite, path_secret));
    // Compares the derived public key with the one in the tree, so that a wrong path secret shows
    // up at the join and not at a later commit.
    const Bytes* expected = tree.encryption_key(n);
    if (!expected || *expected != pair.public_key)
      return common::fail("MLS: the Welcome's path secret does not match the tree");
    keys.emplace(n, std::move(pair.private_key));
    TIRNA_TRY(path_secret, next_path_secret(suite, path_secret));
  }
  return keys;
}

// External PSKs from `store`; resumption PSKs from the groups kept in `storage`, for groups
// started afresh (reinitialised or branched ones are not joined).
PskLookup welcome_psk_lookup(const PskStore& store, const Storage& storage) {
  // The lambda holds references to both stores, so it must not outlive them; join uses it only
  // within its own call.
  return [&](const PreSharedKeyId& id) -> std::optional<SecretBytes> {
    if (id.type == PskType::external) return find_external_psk(store, id);
    if (id.usage != ResumptionPskUsage::application) return std::nullopt;
    auto group = Group::load(storage, id.psk_group_id);
    if (!group) return std::nullopt;
    return group->resumption_psk(id.psk_epoch);
  };
}

}  // namespace

// Finds the key package the Welcome is for, opens the Welcome with its init key, checks the tree
// and then builds the group state. Storage is changed only at the end, so a join that fails on the
// way leaves the key package and its private keys in place for another try.
Result<Group> Group::join(const Welcome& welcome, ByteView ratchet_tree, SignatureKeyPair signer, Storage& storage,
                          const PskStore& psks, const GroupPolicy& policy) {
  const auto suite = CipherSuite::find(welcome.cipher_suite);
  if (!suite) return common::fail("MLS: the Welcome's cipher suite is not supported");
  std::optional<KeyPackage> package;
  Bytes ref;
  // A Welcome can name several new members; the first reference that storage knows is taken as
  // this device's own.
  for (const auto& entry : welcome.secrets) {
    if (auto encoded = storage.key_package(entry.new_member)) {
      TIRNA_TRY(package, decode(*encoded, KeyPackage::read));
      ref = entry.new_member;
      break;
    }
  }
  if (!package) return common::fail("MLS: the Welcome names none of this device's key packages");
  if (package->cipher_suite != welcome.cipher_suite)
    return common::fail("MLS: the Welcome's cipher suite is not that of the key package it is for");
  const auto init_private = storage.hpke_private_key(package->init_key);
  const auto leaf_private = storage.hpke_private_key(package->leaf_node.encryption_key);
  // Both keys are needed: the init key opens the Welcome, and the leaf key becomes this member's
  // own key in the tree.
  if (!init_private || !leaf_private) return common::fail("MLS: the key package's private keys are missing");

  TIRNA_TRY(auto opened, open_welcome(*suite, welcome, ref, *init_private, welcome_psk_lookup(psks, storage)));
  // This reference points into opened, so opened must stay alive; the moves below take other parts
  // of it and leave the context whole.
  const GroupContext& context = opened.group_info.group_context;
  TIRNA_CHECK(check_context(context));
  // The group id becomes known only once the Welcome is open, so this check cannot come sooner.
  TIRNA_CHECK(check_not_joined(storage, context.group_id));
  TIRNA_TRY(auto tree, checked_tree(*suite, opened.group_info, ratchet_tree, policy));
  // The Welcome does not say which leaf is this device's, so the whole leaf is compared with the
  // one in its key package.
  const auto own = tree.find_leaf([&](const LeafNode& leaf) { return leaf == package->leaf_node; });
  if (!own) return common::fail("MLS: the ratchet tree does not hold this device's leaf");

  Group g;
  g.suite_ = *suite;
  g.signer_ = std::move(signer);
  g.own_leaf_ = *own;
  g.policy_ = policy;
  // Without a path secret, as after a commit that had no update path, the member starts with just
  // its leaf key and learns node keys from later paths.
  if (opened.secrets.path_secret) {
    TIRNA_TRY(g.own_keys_, keys_from_path_secret(*suite, tree, opened.group_info.signer, *own,
                                                 std::move(*opened.secrets.path_secret)));
  }
  g.own_keys_.emplace(node_of_leaf(*own), *leaf_private);
  g.state_.context = context;
  g.state_.secrets = std::move(opened.epoch_secrets);
  // Needs the leaf count, so it comes before the tree is moved into the state below.
  g.state_.secret_tree = SecretTree(*suite, g.state_.secrets.encryption_secret, tree.leaf_count());
  g.state_.confirmation_tag = opened.group_info.confirmation_tag;
  g.state_.interim_transcript_hash =
      interim_transcript_hash(*suite, context.confirmed_transcript_hash, g.state_.confirmation_tag);
  g.state_.tree = std::move(tree);

  // A key package is used once.
  storage.erase_hpke_private_key(package->init_key);
  storage.erase_hpke_private_key(package->leaf_node.encryption_key);
  storage.erase_key_package(ref);
  return g;
}

// Builds a commit that lets this device add itself without a Welcome. The returned group already
// stands in the new epoch, which the other members reach only by merging the returned message.
// Nothing is written to storage here.
Result<ExternalJoin> Group::join_external(const GroupInfo& group_info, LeafNode leaf, SignatureKeyPair signer,
                                          ByteView ratchet_tree, const GroupPolicy& policy,
                                          std::optional<LeafIndex> replaces) {
  const GroupContext& context = group_info.group_context;
  const auto suite = CipherSuite::find(context.cipher_suite);
  if (!suite) return common::fail("MLS: the group's cipher suite is not supported");
  TIRNA_CHECK(check_context(context));
  const Extension* external_pub = find_extension(group_info.extensions, extension_external_pub);
  if (!external_pub) return common::fail("MLS: the GroupInfo lacks the external public key");
  TIRNA_TRY(auto external_key, decode(external_pub->data, [](Reader& r) { return r.opaque(); }));
  if (!usable_encryption_key(external_key))
    return common::fail("MLS: the GroupInfo's external public key is not a usable X25519 key");
  TIRNA_TRY(auto tree, checked_tree(*suite, group_info, ratchet_tree, policy));
  // Checked before any commit is made: the joiner has to support the group's extensions just as
  // checked_tree demands of the present members.
  if (auto supported = check_group_support(leaf, context.extensions); !supported) {
    return common::fail("MLS: this device cannot take the group's extensions: " + supported.error().text());
  }

  // An outsider does not know the group's init secret, so a new one is agreed through the external
  // key. The enc value travels in the ExternalInit proposal, and members export the same secret
  // from it in external_init_secret.
  TIRNA_TRY(auto hpke_setup, hpke::setup_base_sender(suite->aead, external_key, {}));
  TIRNA_TRY(auto init_secret,
            hpke_setup.context.export_secret(
                ByteView(reinterpret_cast<const std::uint8_t*>(external_init_label.data()), external_init_label.size()),
                CipherSuite::hash_size));

  // Stands in for the epoch being left, filled with what the GroupInfo and tree tell. Its secrets
  // are not filled in; the init secret is passed to next_epoch separately.
  EpochState current;
  current.context = context;
  current.interim_transcript_hash =
      interim_transcript_hash(*suite, context.confirmed_transcript_hash, group_info.confirmation_tag);
  // A copy, because tree itself is changed below by the removal and the new leaf.
  current.tree = tree;

  Commit commit;
  commit.proposals.push_back({Proposal{ExternalInit{hpke_setup.enc}}});
  // Removes go before the joiner's leaf, as members apply them: it may take the freed place.
  if (replaces) {
    if (!tree.leaf(*replaces)) return common::fail("MLS: the leaf the external commit would replace is blank");
    tree.remove_leaf(*replaces);
    commit.proposals.push_back({Proposal{Remove{*replaces}}});
  }
  leaf.source = LeafNodeSource::commit;
  // Members find the joiner's index by the same add_leaf call in process_commit, so both sides
  // must have applied the same removal first.
  const LeafIndex own = tree.add_leaf(leaf);
  TIRNA_TRY(auto path, create_update_path(*suite, tree, own, leaf, signer.signing_key(),
                                          provisional_context(context, context.extensions)));
  commit.path = path.path;

  AuthenticatedContent content;
  // The joiner holds no secrets of the current epoch to encrypt with, so this goes out as a public
  // message; accepts_public lets it in under either handshake policy.
  content.wire_format = WireFormat::public_message;
  content.content.group_id = context.group_id;
  content.content.epoch = context.epoch;
  // The index 0 names no leaf here: process_commit takes the committer's place from add_leaf
  // instead.
  content.content.sender = {SenderType::new_member_commit, 0};
  content.content.content = std::move(commit);
  TIRNA_TRY(content.auth.signature,
            sign_framed_content(content.wire_format, content.content, context, signer.signing_key()));
  const SecretBytes no_psk(CipherSuite::hash_size, 0);
  TIRNA_TRY(auto next,
            next_epoch(*suite, current, tree, context.extensions, content, init_secret, path.commit_secret, no_psk));
  content.auth.confirmation_tag = next.confirmation_tag;
  // The empty argument stands where a member passes the membership key, which an outsider does not
  // have.
  TIRNA_TRY(auto message, protect_public(*suite, content, context, {}));

  Group g;
  g.suite_ = *suite;
  g.signer_ = std::move(signer);
  g.own_leaf_ = own;
  g.policy_ = policy;
  // Reads next.tree, so it must come before next is moved into the group.
  g.own_keys_ = keys_still_in_tree(next.tree, std::move(path.private_keys));
  g.state_ = std::move(next);
  return ExternalJoin{std::move(g), wrap_message(std::move(message))};
}

}  // namespace tirna::platform::mls

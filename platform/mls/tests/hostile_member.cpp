/*
 * Builds MLS commits, proposals and Welcomes step by step from a saved epoch or a GroupInfo, so a
 * caller can alter one part and have the later steps computed over the alteration. A commit's path
 * is made first and merged into a copy of the tree. The content is then signed, the next epoch is
 * derived from it, and that epoch's confirmation tag goes into the content before framing.
 * HostileMember keeps one epoch snapshot: private framing spends its ratchet keys, but making a
 * commit does not move it to the next epoch.
 */
#include "hostile_member.hpp"

#include "tirna/platform/mls/message_protection.hpp"
#include "tirna/platform/mls/welcome_crypto.hpp"

namespace tirna::platform::mls::testing {
namespace {

template <class T>
T forged(Result<T> result) {
  if (!result) throw ForgeryFailed(result.error().text());
  return std::move(*result);
}

// Result<void> has no value to move out, so it needs this overload beside the template.
void forged(Result<void> result) {
  if (!result) throw ForgeryFailed(result.error().text());
}

// Fed to the HPKE exporter as raw bytes; members derive the same init secret only if their label
// matches byte for byte.
const std::string_view external_init_label = "MLS 1.0 external init secret";

// Sets only the epoch and the extensions. The tree hash and the confirmed transcript hash are
// still the old ones: forge_path fills in the first before encrypting, and epoch_after fills in
// both.
GroupContext next_context(const GroupContext& current, const Extensions& extensions) {
  GroupContext next = current;
  next.epoch += 1;
  next.extensions = extensions;
  return next;
}

// The key schedule after `content`, a signed commit, as every member derives it.
EpochState epoch_after(const CipherSuite& suite, const GroupContext& current, ByteView interim, RatchetTree tree,
                       const Extensions& extensions, const AuthenticatedContent& content, ByteView init_secret,
                       ByteView commit_secret) {
  EpochState next;
  next.context = next_context(current, extensions);
  next.context.tree_hash = tree.tree_hash(suite);
  next.context.confirmed_transcript_hash =
      confirmed_transcript_hash(suite, interim, content.confirmed_transcript_input());
  const SecretBytes no_psk(CipherSuite::hash_size, 0);
  // The encoded context enters the key schedule, so both hashes above must be set by now. The
  // confirmation tag in turn needs these secrets, and the interim hash needs the tag.
  next.secrets =
      forged(derive_epoch_secrets(suite, init_secret, commit_secret, no_psk, next.context.encode()));
  next.confirmation_tag = confirmation_tag(suite, next.secrets.confirmation_key, next.context.confirmed_transcript_hash);
  next.interim_transcript_hash =
      interim_transcript_hash(suite, next.context.confirmed_transcript_hash, next.confirmation_tag);
  // Reads the leaf count before the tree is moved away on the next line.
  next.secret_tree = SecretTree(suite, next.secrets.encryption_secret, tree.leaf_count());
  next.tree = std::move(tree);
  return next;
}

// The leaves that came in from key packages, where another leaf or none was before.
std::set<LeafIndex> added_leaves(const RatchetTree& before, const RatchetTree& after) {
  std::set<LeafIndex> added;
  for (LeafIndex l = 0; l < after.leaf_count(); ++l) {
    const LeafNode* now = after.leaf(l);
    const LeafNode* was = before.leaf(l);
    // A key-package leaf that replaced a different one at the same index counts as added: if leaf
    // 0 is removed and a newcomer takes its place, the result holds 0.
    if (now && now->source == LeafNodeSource::key_package && (!was || !(*was == *now))) added.insert(l);
  }
  return added;
}

}  // namespace

MemberState member_state(const Group& group) {
  Storage storage;
  group.save(storage);
  const auto bytes = *storage.group(group.group_id());
  // The saved state begins with its format, suite, signer, own leaf and standing, then the epoch.
  Reader r(bytes);
  // The discarded reads here and below step over fields in the order they were saved; leaving one
  // out would decode the suite, leaf or epoch from the wrong bytes.
  r.u8();
  MemberState state;
  state.suite = *CipherSuite::find(r.u16());
  r.opaque();
  state.leaf = r.u32();
  r.u8();
  state.epoch = EpochState::read(r, state.suite);
  return state;
}

ForgedPath forge_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, LeafNode leaf,
                      const SignatureKeyPair& signer, GroupContext context, const std::set<LeafIndex>& excluded,
                      const PathKeysEdit& edit) {
  const auto path = tree.filtered_direct_path(sender);
  const auto copath = tree.filtered_copath(sender);
  ForgedPath out;
  // The private key of a throwaway signature pair serves as the fresh random secret; its public
  // half is not used.
  const SecretBytes leaf_secret = forged(generate_signature_key_pair()).private_key;
  auto leaf_keys = forged(node_key_pair(suite, leaf_secret));
  SecretBytes path_secret = forged(next_path_secret(suite, leaf_secret));
  std::vector<Bytes> node_keys;
  // Each secret yields its node's key pair and then the next secret. With two path nodes, the leaf
  // secret gives s0, s0 gives s1, and s1 gives the commit secret. With an empty path, the commit
  // secret comes one step after the leaf secret.
  for (NodeIndex n : path) {
    node_keys.push_back(forged(node_key_pair(suite, path_secret)).public_key);
    out.path_secrets.emplace(n, path_secret);
    path_secret = forged(next_path_secret(suite, path_secret));
  }
  out.commit_secret = std::move(path_secret);
  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = LeafNodeSource::commit;
  // Only public keys can change here. The path secrets are already stored, so a replaced node key
  // no longer matches the secret sent for it.
  if (edit) edit(leaf, node_keys);

  tree.blank_direct_path(sender);
  for (std::size_t k = 0; k < path.size(); ++k) tree.set_parent(path[k], ParentNode{node_keys[k], {}, {}});
  // Runs from the top down because a node's parent hash covers the node above, including that
  // node's own parent hash. With three nodes, path[1] is set from path[2], then path[0] from
  // path[1]; the topmost keeps an empty hash.
  for (std::size_t k = path.size(); k-- > 1;) {
    tree.parent_node(path[k - 1])->parent_hash = tree.parent_hash(suite, path[k], copath[k]);
  }
  leaf.parent_hash = path.empty() ? Bytes{} : tree.parent_hash(suite, path[0], copath[0]);
  forged(leaf.sign(signer.private_key, context.group_id, sender));
  tree.set_leaf(sender, leaf);

  // Taken once the signed leaf is in place, since receivers decrypt under the hash of the tree
  // with the path merged.
  context.tree_hash = tree.tree_hash(suite);
  const Bytes context_bytes = context.encode();
  out.path.leaf_node = std::move(leaf);
  for (std::size_t k = 0; k < path.size(); ++k) {
    UpdatePathNode node{node_keys[k], {}};
    for (NodeIndex r : tree.resolution(copath[k])) {
      // Newly added leaves get their path secret from the Welcome instead. A node whose recipients
      // are all skipped still gets an entry, so the path's nodes stay aligned with the direct
      // path.
      if (is_leaf(r) && excluded.contains(leaf_of_node(r))) continue;
      node.encrypted_path_secret.push_back(forged(encrypt_with_label(
          suite, *tree.encryption_key(r), "UpdatePathNode", context_bytes, out.path_secrets.at(path[k]))));
    }
    out.path.nodes.push_back(std::move(node));
  }
  return out;
}

HostileMember::HostileMember(const Group& group, SignatureKeyPair signer)
    : state_(member_state(group)), signer_(std::move(signer)) {}

// Signs with this member's key whatever `sender` says, over the current epoch's context. A
// commit's confirmation tag is left to the caller, because it depends on this signature.
AuthenticatedContent HostileMember::signed_content(WireFormat wire_format, LeafIndex sender,
                                                   FramedContent::Body body) const {
  AuthenticatedContent content;
  content.wire_format = wire_format;
  content.content.group_id = state_.epoch.context.group_id;
  content.content.epoch = state_.epoch.context.epoch;
  content.content.sender = {SenderType::member, sender};
  content.content.content = std::move(body);
  content.auth.signature =
      forged(sign_framed_content(wire_format, content.content, state_.epoch.context, signer_.private_key));
  return content;
}

MlsMessage HostileMember::protect(const AuthenticatedContent& content) {
  const EpochState& e = state_.epoch;
  if (content.wire_format == WireFormat::public_message) {
    return wrap_message(forged(protect_public(state_.suite, content, e.context, e.secrets.membership_key)));
  }
  return wrap_message(forged(protect_private(state_.suite, content, state_.epoch.secret_tree, e.secrets.sender_data_secret)));
}

ForgedCommit HostileMember::commit(const CommitPlan& plan) {
  const EpochState& e = state_.epoch;
  RatchetTree tree = e.tree;
  if (plan.apply) plan.apply(tree);
  const auto added = added_leaves(e.tree, tree);
  const Extensions extensions = plan.extensions.value_or(e.context.extensions);

  ForgedCommit out;
  out.committer = state_.leaf;
  Commit commit{plan.proposals, std::nullopt};
  // Stays all zeros for a commit without a path, as MLS prescribes.
  SecretBytes commit_secret(CipherSuite::hash_size, 0);
  if (plan.path) {
    // The leaf comes from the tree before `apply`, so its credential is at hand even if the plan
    // changed or removed it.
    auto path = forge_path(state_.suite, tree, state_.leaf, *e.tree.leaf(state_.leaf), signer_,
                           next_context(e.context, extensions), added, plan.edit_keys);
    commit.path = std::move(path.path);
    // Such edits are signed and enter the transcript, but the tree and the path secrets keep their
    // earlier values.
    if (plan.edit_path) plan.edit_path(*commit.path);
    commit_secret = std::move(path.commit_secret);
    out.path_secrets = std::move(path.path_secrets);
  }
  auto content = signed_content(plan.framing, state_.leaf, std::move(commit));
  out.next = epoch_after(state_.suite, e.context, e.interim_transcript_hash, std::move(tree), extensions, content,
                         e.secrets.init_secret, commit_secret);
  content.auth.confirmation_tag = out.next.confirmation_tag;
  out.message = protect(content);
  return out;
}

MlsMessage HostileMember::proposal(Proposal proposal) {
  return protect(signed_content(WireFormat::private_message, state_.leaf, std::move(proposal)));
}

MlsMessage HostileMember::in_name_of(LeafIndex sender, std::uint32_t generation, FramedContent::Body body) const {
  auto content = signed_content(WireFormat::private_message, sender, std::move(body));
  if (content.content.content_type() == ContentType::commit) content.auth.confirmation_tag = Bytes(32, 0);
  // Works on a copy, so the member's own ratchets stay where they are and the method can be const.
  SecretTree tree = state_.epoch.secret_tree;
  const auto kind =
      content.content.content_type() == ContentType::application ? RatchetKind::application : RatchetKind::handshake;
  // Taking the key before the wanted one moves the ratchet on: for generation 3 it spends 2, and
  // framing then uses 3.
  if (generation > 0) forged(tree.get(sender, kind, generation - 1));
  return wrap_message(forged(protect_private(state_.suite, content, tree, state_.epoch.secrets.sender_data_secret)));
}

ForgedCommit forge_external_commit(const GroupInfo& info, LeafNode leaf, const SignatureKeyPair& signer,
                                   std::vector<ProposalOrRef> more, const std::function<void(RatchetTree&)>& apply) {
  const GroupContext& context = info.group_context;
  const CipherSuite suite = *CipherSuite::find(context.cipher_suite);
  RatchetTree tree = forged(decode(find_extension(info.extensions, extension_ratchet_tree)->data, RatchetTree::read));
  if (apply) apply(tree);
  const Bytes external_pub = forged(
      decode(find_extension(info.extensions, extension_external_pub)->data, [](Reader& r) { return r.opaque(); }));
  // The encapsulated key travels in the ExternalInit proposal, letting members who hold the
  // external private key export the same init secret. A newcomer does not have the epoch's own.
  auto setup = forged(hpke::setup_base_sender(suite.aead, external_pub, {}));
  const auto init_secret = forged(setup.context.export_secret(
      ByteView(reinterpret_cast<const std::uint8_t*>(external_init_label.data()), external_init_label.size()),
      CipherSuite::hash_size));

  leaf.source = LeafNodeSource::commit;
  ForgedCommit out;
  // The leaf must be in the tree before forge_path can work out its direct path. Running `apply`
  // first lets the newcomer see removals already made.
  out.committer = tree.add_leaf(leaf);
  auto path = forge_path(suite, tree, out.committer, leaf, signer, next_context(context, context.extensions), {});
  out.path_secrets = std::move(path.path_secrets);
  Commit commit;
  commit.proposals.push_back({Proposal{ExternalInit{setup.enc}}});
  for (auto& p : more) commit.proposals.push_back(std::move(p));
  commit.path = std::move(path.path);

  AuthenticatedContent content;
  content.wire_format = WireFormat::public_message;
  content.content.group_id = context.group_id;
  content.content.epoch = context.epoch;
  // This sender type carries no leaf index on the wire, so the 0 is only a filler.
  content.content.sender = {SenderType::new_member_commit, 0};
  content.content.content = std::move(commit);
  content.auth.signature = forged(sign_framed_content(content.wire_format, content.content, context, signer.private_key));
  // A GroupInfo has no interim hash, so it is rebuilt from the confirmed hash and the confirmation
  // tag.
  const Bytes interim = interim_transcript_hash(suite, context.confirmed_transcript_hash, info.confirmation_tag);
  out.next = epoch_after(suite, context, interim, std::move(tree), context.extensions, content, init_secret,
                         path.commit_secret);
  content.auth.confirmation_tag = out.next.confirmation_tag;
  // A newcomer is not yet a member and sends no membership tag, hence the empty key.
  out.message = wrap_message(forged(protect_public(suite, content, context, {})));
  return out;
}

Welcome forged_welcome(const ForgedCommit& commit, const CipherSuite& suite, const std::vector<KeyPackage>& joiners,
                       const SignatureKeyPair& committer) {
  const EpochState& next = commit.next;
  GroupInfo info;
  info.group_context = next.context;
  info.extensions = {{extension_ratchet_tree, next.tree.encode()}};
  info.confirmation_tag = next.confirmation_tag;
  info.signer = commit.committer;
  forged(info.sign(committer.private_key));
  // The GroupInfo must be signed before it is encrypted, and encrypted before the loop, because
  // each joiner's sealed secrets are bound to the ciphertext.
  Welcome welcome{suite.id, {}, forged(encrypt_group_info(suite, next.secrets.welcome_secret, info))};
  for (const auto& package : joiners) {
    const auto joiner = next.tree.find_leaf([&](const LeafNode& leaf) { return leaf == package.leaf_node; });
    if (!joiner) throw ForgeryFailed("the commit did not add a joiner");
    GroupSecrets secrets;
    secrets.joiner_secret = next.secrets.joiner_secret;
    // Finds the lowest path node above both committer and joiner, from which the joiner can derive
    // the secrets further up. In a full four-leaf tree with committer 0 and joiner 2, node 1
    // covers only leaves 0 and 1, so the root's secret is sent. A path-less commit has no stored
    // secrets, and the field stays unset.
    for (NodeIndex n : next.tree.filtered_direct_path(commit.committer)) {
      const auto found = commit.path_secrets.find(n);
      if (found == commit.path_secrets.end() || !in_subtree(node_of_leaf(*joiner), n)) continue;
      secrets.path_secret = found->second;
      break;
    }
    welcome.secrets.push_back(forged(seal_group_secrets(suite, package, secrets, welcome.encrypted_group_info)));
  }
  return welcome;
}

}  // namespace tirna::platform::mls::testing

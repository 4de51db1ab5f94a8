// Incoming messages: application messages are decrypted, proposals checked and cached, commits
// checked whole and staged for the caller to merge.

#include <sodium.h>

#include <algorithm>

#include "commit_engine.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/mls/external_sender.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/message_protection.hpp"

namespace tirna::platform::mls {
namespace {

// An inline proposal counts as sent by the committer, a referenced one keeps its first sender. If
// leaf 1 commits an inline Add and a reference to a Remove from leaf 4, the senders are 1 and 4.
// The commit's order is kept, and one unknown reference fails the whole commit.
Result<std::vector<ResolvedProposal>> resolve(const Commit& commit, const Sender& committer,
                                              const std::map<Bytes, CachedProposalEntry>& cache) {
  std::vector<ResolvedProposal> out;
  for (const auto& p : commit.proposals) {
    if (const auto* proposal = std::get_if<Proposal>(&p.value)) {
      out.push_back({*proposal, committer});
      continue;
    }
    if (committer.type != SenderType::member) return common::fail("MLS: an external commit references a proposal");
    const auto found = cache.find(std::get<Bytes>(p.value));
    if (found == cache.end()) return common::fail("MLS: the commit references an unknown proposal");
    out.push_back({found->second.proposal, found->second.sender});
  }
  return out;
}

bool tags_equal(const Bytes& a, const std::optional<Bytes>& b) {
  // A missing tag counts as a mismatch. The sizes are compared first because sodium_memcmp reads
  // a.size() bytes from both sides; it takes the same time wherever the bytes differ.
  return b && a.size() == b->size() && sodium_memcmp(a.data(), b->data(), a.size()) == 0;
}

// Add, Remove, PreSharedKey, ReInit and GroupContextExtensions may come from outside the group.
bool external_sender_may_send(const Proposal& proposal) {
  // Works by exclusion: a proposal type added later would be let through until it is named here.
  return !std::holds_alternative<Update>(proposal.body) && !std::holds_alternative<ExternalInit>(proposal.body);
}

}  // namespace

// An external commit comes from someone without the epoch's secrets, so it is accepted in public
// form under either policy. With private framing, other public messages are refused, including
// proposals from external senders.
bool Group::accepts_public(SenderType sender) const {
  return sender == SenderType::new_member_commit || policy_.handshake_framing == HandshakeFraming::plaintext;
}

Result<Processed> Group::process(const MlsMessage& message, const PskStore& psks) {
  if (standing_ == Standing::removed) return common::fail("MLS: this member was removed from the group");
  if (const auto* priv = std::get_if<PrivateMessage>(&message.body)) {
    if (priv->group_id != group_id()) return common::fail("MLS: the message is for another group");
    // Application messages branch off before the epoch check because they may belong to a past
    // epoch that is still held. Handshake messages must be of the current epoch.
    if (priv->content_type == ContentType::application) {
      TIRNA_TRY(auto app, decrypt_application(*priv));
      return processed(std::move(app));
    }
    if (priv->epoch != epoch()) return common::fail("MLS: the handshake message is for another epoch");
    RatchetStep step;
    TIRNA_TRY(auto content,
              unprotect_private(suite_, *priv, state_.secret_tree, state_.secrets.sender_data_secret, &step));
    TIRNA_TRY(auto out, process_handshake(content, psks));
    // The ratchet step is recorded only once the message has been accepted. A message that fails
    // leaves the secret tree as it was, so its key is still there for a good message at the same
    // place.
    state_.secret_tree.take(std::move(step));
    return out;
  }
  if (const auto* pub = std::get_if<PublicMessage>(&message.body)) {
    if (pub->content.group_id != group_id()) return common::fail("MLS: the message is for another group");
    if (!accepts_public(pub->content.sender.type)) {
      return common::fail("MLS: only external commits are accepted as public messages");
    }
    if (pub->content.epoch != epoch()) return common::fail("MLS: the handshake message is for another epoch");
    TIRNA_TRY(auto content, unprotect_public(suite_, *pub, state_.context, state_.secrets.membership_key));
    return process_handshake(content, psks);
  }
  return common::fail("MLS: the message is neither a public nor a private message");
}

// Opens only the sender data, so no message key is used up and the group stays unchanged. What
// cannot be told, such as a public message, another group's message or an epoch no longer held,
// gives false.
bool Group::sent_by_self(const MlsMessage& message) const {
  const auto* priv = std::get_if<PrivateMessage>(&message.body);
  if (priv == nullptr || priv->group_id != group_id()) return false;
  const RatchetTree* tree = nullptr;
  const SecretBytes* sender_data_secret = nullptr;
  if (priv->epoch == epoch()) {
    tree = &state_.tree;
    sender_data_secret = &state_.secrets.sender_data_secret;
  }
  for (const auto& past : past_) {
    if (past.context.epoch != priv->epoch) continue;
    tree = &past.tree;
    sender_data_secret = &past.sender_data_secret;
  }
  if (tree == nullptr) return false;
  const auto sender = open_sender_data(suite_, *priv, *sender_data_secret);
  if (!sender) return false;
  const LeafNode* leaf = tree->leaf(sender->leaf);
  // Compares signature keys in the tree of the message's own epoch and does not rely on own_leaf_.
  return leaf != nullptr && leaf->signature_key == signer_.public_key;
}

Result<ApplicationMessage> Group::decrypt_application(const PrivateMessage& message) {
  // These four pointers must all come from one epoch, the message's; they are set together, so
  // testing one of them below is enough.
  SecretTree* secret_tree = nullptr;
  const GroupContext* context = nullptr;
  const RatchetTree* tree = nullptr;
  const SecretBytes* sender_data_secret = nullptr;
  if (message.epoch == epoch()) {
    secret_tree = &state_.secret_tree;
    context = &state_.context;
    tree = &state_.tree;
    sender_data_secret = &state_.secrets.sender_data_secret;
  } else {
    for (auto& past : past_) {
      if (past.context.epoch != message.epoch) continue;
      secret_tree = &past.secret_tree;
      context = &past.context;
      tree = &past.tree;
      sender_data_secret = &past.sender_data_secret;
    }
  }
  if (!secret_tree) return common::fail("MLS: the message is from an epoch this member does not hold");
  RatchetStep step;
  TIRNA_TRY(auto content, unprotect_private(suite_, message, *secret_tree, *sender_data_secret, &step));
  // Looked up in that epoch's tree, so a late message from a member removed since can still be
  // checked against the key it had then.
  const LeafNode* sender = tree->leaf(content.content.sender.index);
  if (!sender) return common::fail("MLS: the message's sender is not a member");
  // The identity handed to the caller below is read from a basic credential, so other kinds are
  // refused.
  if (sender->credential.type != credential_basic)
    return common::fail("MLS: the message's sender has no basic credential");
  if (!verify_framed_content(content, *context, sender->signature_key))
    return common::fail("MLS: the message's signature does not verify");
  // Taken only after the signature has verified, for the same reason as in process.
  secret_tree->take(std::move(step));
  // Reading the content as Bytes relies on process passing only messages of the application type
  // to this method.
  return ApplicationMessage{content.content.sender.index, sender->credential.identity, message.epoch,
                            std::move(content.content.authenticated_data), std::get<Bytes>(content.content.content)};
}

// Looks from newest to oldest. If the group is in epoch 10, with three past epochs kept and a
// policy of five PSKs, epochs 9 to 7 are found in past_ and epochs 6 and 5 in the older list,
// while epoch 4 gives nothing.
std::optional<SecretBytes> Group::resumption_psk(std::uint64_t psk_epoch) const {
  if (psk_epoch == epoch()) return state_.secrets.resumption_psk;
  for (const auto& past : past_) {
    if (past.context.epoch == psk_epoch) return past.resumption_psk;
  }
  for (const auto& older : older_resumption_psks_) {
    if (older.epoch == psk_epoch) return older.psk;
  }
  return std::nullopt;
}

// The lambda keeps this group and the store by reference, so it may be used only while both live
// and the group is not moved. A resumption PSK of another group is not found.
PskLookup Group::psk_lookup(const PskStore& store) const {
  return [this, &store](const PreSharedKeyId& id) -> std::optional<SecretBytes> {
    if (id.type == PskType::external) return find_external_psk(store, id);
    if (id.psk_group_id != group_id()) return std::nullopt;
    return resumption_psk(id.psk_epoch);
  };
}

// Chooses the key by the kind of sender before anything is verified, and refuses content that this
// kind of sender may not send. Later steps depend on these checks.
Result<Bytes> Group::handshake_signature_key(const AuthenticatedContent& content) const {
  const FramedContent& framed = content.content;
  const auto* proposal = std::get_if<Proposal>(&framed.content);
  const auto* commit = std::get_if<Commit>(&framed.content);
  switch (framed.sender.type) {
    case SenderType::member: {
      // Own messages need no processing: send_proposal has cached the proposal already, and commit
      // has already entered the next epoch.
      if (framed.sender.index == own_leaf_) return common::fail("MLS: a handshake message from this member itself");
      const LeafNode* leaf = state_.tree.leaf(framed.sender.index);
      if (!leaf) return common::fail("MLS: the message's sender is not a member");
      return leaf->signature_key;
    }
    case SenderType::new_member_commit:
      if (!commit) return common::fail("MLS: a new member sent something other than its external commit");
      // process_commit reads the path of an external commit without testing for it again, so one
      // without a path must stop here.
      if (!commit->path) return common::fail("MLS: an external commit needs an update path");
      // The joiner is not in the tree yet, so its key comes from the leaf it brings;
      // process_commit validates that leaf afterwards.
      return commit->path->leaf_node.signature_key;
    case SenderType::external: {
      if (!proposal || !external_sender_may_send(*proposal)) {
        return common::fail("MLS: an external sender sent what only members may send");
      }
      const Extension* extension = find_extension(state_.context.extensions, extension_external_senders);
      if (!extension) return common::fail("MLS: the group has no external senders");
      TIRNA_TRY(auto senders, decode_external_senders(extension->data));
      // For an external sender the index counts entries in the group's extension, not leaves: with
      // two senders listed, 0 and 1 are accepted and 2 is refused.
      if (framed.sender.index >= senders.size()) return common::fail("MLS: the message's external sender is unknown");
      return std::move(senders[framed.sender.index].signature_key);
    }
    case SenderType::new_member_proposal: {
      const Add* add = proposal ? std::get_if<Add>(&proposal->body) : nullptr;
      if (!add) return common::fail("MLS: a new member may only propose to add itself");
      return add->key_package.leaf_node.signature_key;
    }
  }
  return common::fail("MLS: the handshake message's sender is not accepted");
}

Result<Processed> Group::process_handshake(const AuthenticatedContent& content, const PskStore& psks) {
  TIRNA_TRY(auto signature_key, handshake_signature_key(content));
  // Nothing in the message is cached or staged before its signature has verified.
  if (!verify_framed_content(content, state_.context, signature_key))
    return common::fail("MLS: the handshake message's signature does not verify");

  if (std::holds_alternative<Commit>(content.content.content)) return process_commit(content, psks);
  const auto* proposal = std::get_if<Proposal>(&content.content.content);
  // A public message is not sorted by content type in process, so application data can get as far
  // as this.
  if (!proposal) return common::fail("MLS: application data in a handshake message");
  // A proposal that could not be committed is refused here, so that no commit has to carry it.
  TIRNA_CHECK(check_proposal(suite_, state_, *proposal, content.content.sender, policy_.max_lifetime_span));
  // Computed over the same encoding as in send_proposal, so sender and receivers file the proposal
  // under one reference. Caching the same content twice leaves a single entry.
  Bytes ref = proposal_ref(suite_, content.encode());
  proposals_[ref] = {*proposal, content.content.sender};
  return processed(CachedProposal{std::move(ref), *proposal});
}

namespace {

// The init secret an external commit's ExternalInit carries, opened with the group's external key.
Result<SecretBytes> external_init_secret(const CipherSuite& suite, const EpochSecrets& secrets, ByteView kem_output) {
  // The key pair comes from the epoch's own secrets, as it does in group_info, which publishes its
  // public half; each member of the epoch can therefore open the value.
  TIRNA_TRY(auto external, external_key_pair(secrets));
  TIRNA_TRY(auto context, hpke::setup_base_receiver(suite.aead, kem_output, external.private_key, {}));
  return context.export_secret(
      ByteView(reinterpret_cast<const std::uint8_t*>(external_init_label.data()), external_init_label.size()),
      CipherSuite::hash_size);
}

// The leaves whose credential the commit changes: those of its Updates and the committer's.
std::vector<LeafIndex> credentials_changed(const RatchetTree& before, const RatchetTree& after,
                                           std::vector<LeafIndex> replaced) {
  // Each index must hold a leaf in both trees, as the pointers are used untested. With replaced as
  // 5 and 2, and only leaf 2 given another credential, the result is just 2; a leaf with nothing
  // but new keys is not reported.
  std::erase_if(replaced, [&](LeafIndex l) { return before.leaf(l)->credential == after.leaf(l)->credential; });
  std::sort(replaced.begin(), replaced.end());
  return replaced;
}

}  // namespace

// Works out the whole next epoch on copies and returns it as a StagedCommit. The group's own state
// is left alone, so a commit that fails, or that the caller does not merge, changes no epoch;
// merge puts it into effect.
Result<Processed> Group::process_commit(const AuthenticatedContent& content, const PskStore& psks) {
  const Sender& sender = content.content.sender;
  const Commit& commit = std::get<Commit>(content.content.content);
  const bool external = sender.type == SenderType::new_member_commit;
  TIRNA_TRY(auto proposals, resolve(commit, sender, proposals_));
  // No current time is passed when receiving, unlike in commit, where the caller may give one.
  TIRNA_TRY(auto effects, apply_proposals(suite_, state_, proposals, sender, std::nullopt, policy_.max_lifetime_span,
                                          commit.path ? &commit.path->leaf_node : nullptr));
  TIRNA_TRY(auto psk, resolve_psk_secret(suite_, effects.psks, psk_lookup(psks)));
  if (effects.path_required && !commit.path) return common::fail("MLS: the commit lacks a required update path");

  StagedCommit staged;
  // Lets merge refuse this result if the group has moved on in the meantime.
  staged.from_epoch = epoch();
  staged.added = effects.added;
  staged.removed = effects.removed;
  staged.removes_self = std::find(effects.removed.begin(), effects.removed.end(), own_leaf_) != effects.removed.end();
  staged.reinit = std::move(effects.reinit);

  LeafIndex committer = sender.index;
  SecretBytes init_secret = state_.secrets.init_secret;
  if (external) {
    // The joiner is placed after the proposals were applied, so it can take a leaf that the same
    // commit freed, as in join_external. From here on, committer is its real leaf index.
    committer = effects.tree.add_leaf(commit.path->leaf_node);
    staged.added.push_back(committer);
    TIRNA_TRY(init_secret, external_init_secret(suite_, state_.secrets, *effects.external_init));
  }
  std::vector<LeafIndex> replaced = effects.updated;
  // Stays at zeros when the commit has no path; otherwise it is replaced by the secret derived
  // from the path.
  SecretBytes commit_secret(CipherSuite::hash_size, 0);
  NodePrivateKeys own_keys;
  if (commit.path) {
    LeafNodeCheck check;
    check.source = LeafNodeSource::commit;
    check.cipher_suite = suite_.id;
    check.group_id = group_id();
    check.leaf_index = committer;
    check.tree = &effects.tree;
    check.replaces = committer;
    // A joiner's leaf already stands where it joins; a member's path leaf replaces its old one.
    check.in_tree = external;
    check.group_extensions = &effects.extensions;
    TIRNA_CHECK(validate_leaf_node(commit.path->leaf_node, check));
    // An external joiner had no leaf in the old tree, so there is no earlier credential to compare
    // and it is left out.
    if (!external) replaced.push_back(committer);
    // The same set as the sender uses in commit: both sides must skip the new members, or the
    // ciphertexts would not line up with the nodes they are for.
    const std::set<LeafIndex> excluded(effects.added.begin(), effects.added.end());
    // The path's public keys are merged first, because decrypting it needs the context that
    // belongs to the merged tree.
    TIRNA_TRY(auto merged, merge_update_path(suite_, effects.tree, committer, *commit.path,
                                             provisional_context(state_.context, effects.extensions), excluded));
    effects.tree = std::move(merged.tree);
    // A removed member is sent no path secret: what it could check ends here.
    if (staged.removes_self) return processed(std::move(staged));

    const LeafNode* own = effects.tree.leaf(own_leaf_);
    if (!own) return common::fail("MLS: this member's leaf is blank in the commit's tree");
    // The keys are put together in layers: those still matching the new tree, then a committed
    // Update's leaf key, then the keys from the path.
    own_keys = keys_still_in_tree(effects.tree, own_keys_, &state_.tree);
    // A committed Update of this member's leaf brings in its proposed key, found by the leaf's key.
    const auto updated = pending_update_keys_.find(own->encryption_key);
    if (updated != pending_update_keys_.end()) own_keys[node_of_leaf(own_leaf_)] = updated->second;
    TIRNA_TRY(auto applied, decrypt_update_path(suite_, effects.tree, committer, *commit.path,
                                                merged.provisional_context, own_leaf_, own_keys, excluded));
    commit_secret = std::move(applied.commit_secret);
    // Keys from the path come last and replace older ones. In a full tree of four leaves, with
    // this member at leaf 3 and the committer at leaf 0, only the root, node 3, is on both paths,
    // so the key of node 5 is kept.
    for (auto& [node, key] : applied.private_keys) own_keys[node] = std::move(key);
  } else {
    // Returns before next_epoch, so staged.next stays unfilled; merge reads only the epoch and the
    // removal flag in this case.
    if (staged.removes_self) return processed(std::move(staged));
    own_keys = keys_still_in_tree(effects.tree, own_keys_, &state_.tree);
  }
  // Must come before next_epoch, which takes effects.tree away.
  staged.credential_changed = credentials_changed(state_.tree, effects.tree, std::move(replaced));
  // Every key matches the commit's tree: the kept ones were filtered against it, the path's were
  // checked as they were derived.
  staged.own_keys = std::move(own_keys);

  TIRNA_TRY(staged.next, next_epoch(suite_, state_, std::move(effects.tree), effects.extensions, content, init_secret,
                                    commit_secret, psk));
  // A matching tag shows that this member reached the same epoch secrets as the committer. A
  // mismatch ends here with the group still in its old epoch.
  if (!tags_equal(staged.next.confirmation_tag, content.auth.confirmation_tag))
    return common::fail("MLS: the commit's confirmation tag does not verify");
  return processed(std::move(staged));
}

}  // namespace tirna::platform::mls

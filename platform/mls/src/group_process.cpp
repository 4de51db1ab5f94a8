// Incoming proposals and commits: a proposal is checked and cached, a commit is checked whole
// and staged for the caller to merge.

#include <sodium.h>

#include <algorithm>

#include "commit_engine.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/message_protection.hpp"
#include "try.hpp"

namespace tirna::platform::mls {
namespace {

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
  return b && a.size() == b->size() && sodium_memcmp(a.data(), b->data(), a.size()) == 0;
}

}  // namespace

// Resumption PSKs of this group's kept epochs; external PSKs are not held.
Result<SecretBytes> Group::psk_secret_of(const std::vector<PreSharedKeyId>& psks) const {
  const PskLookup lookup = [&](const PreSharedKeyId& id) -> std::optional<SecretBytes> {
    if (id.type != PskType::resumption || id.usage != ResumptionPskUsage::application || id.psk_group_id != group_id())
      return std::nullopt;
    if (id.psk_epoch == epoch()) return state_.secrets.resumption_psk;
    for (const auto& past : past_) {
      if (past.context.epoch == id.psk_epoch) return past.resumption_psk;
    }
    return std::nullopt;
  };
  return psk_secret(suite_, psks, lookup);
}

Result<Processed> Group::process_handshake(const AuthenticatedContent& content) {
  const FramedContent& framed = content.content;
  const Sender& sender = framed.sender;
  const Commit* commit = std::get_if<Commit>(&framed.content);

  // The signature key: a member's leaf, or the new leaf of an external commit's path.
  const LeafNode* signer_leaf = nullptr;
  if (sender.type == SenderType::member) {
    if (sender.index == own_leaf_) return common::fail("MLS: a handshake message from this member itself");
    signer_leaf = state_.tree.leaf(sender.index);
    if (!signer_leaf) return common::fail("MLS: the message's sender is not a member");
  } else if (sender.type == SenderType::new_member_commit && commit && commit->path) {
    signer_leaf = &commit->path->leaf_node;
  } else {
    return common::fail("MLS: the handshake message's sender is not accepted");
  }
  if (!verify_framed_content(content, state_.context, signer_leaf->signature_key))
    return common::fail("MLS: the handshake message's signature does not verify");

  if (const auto* proposal = std::get_if<Proposal>(&framed.content)) {
    if (std::holds_alternative<ExternalInit>(proposal->body) || std::holds_alternative<ReInit>(proposal->body)) {
      return common::fail("MLS: this proposal type is not accepted on its own");
    }
    Bytes ref = proposal_ref(suite_, content.encode());
    proposals_[ref] = {*proposal, sender};
    return processed(CachedProposal{std::move(ref), *proposal});
  }
  if (!commit) return common::fail("MLS: application data in a handshake message");

  TIRNA_TRY(auto proposals, resolve(*commit, sender, proposals_));
  TIRNA_TRY(auto effects, apply_proposals(suite_, state_, proposals, sender, std::nullopt));
  if (effects.path_required && !commit->path) return common::fail("MLS: the commit lacks a required update path");

  StagedCommit staged;
  staged.from_epoch = epoch();
  staged.added = effects.added;
  staged.removed = effects.removed;
  staged.removes_self = std::find(effects.removed.begin(), effects.removed.end(), own_leaf_) != effects.removed.end();
  if (staged.removes_self) return processed(std::move(staged));

  LeafIndex committer = sender.index;
  SecretBytes init_secret = state_.secrets.init_secret;
  if (sender.type == SenderType::new_member_commit) {
    committer = effects.tree.add_leaf(commit->path->leaf_node);
    staged.added.push_back(committer);
    TIRNA_TRY(auto external, external_key_pair(state_.secrets));
    TIRNA_TRY(auto hpke_context,
              hpke::setup_base_receiver(suite_.aead, *effects.external_init, external.private_key, {}));
    TIRNA_TRY(init_secret,
              hpke_context.export_secret(ByteView(reinterpret_cast<const std::uint8_t*>(external_init_label.data()),
                                                  external_init_label.size()),
                                         CipherSuite::hash_size));
  }

  // A committed Update of this member's leaf brings in its proposed key.
  NodePrivateKeys own_keys = own_keys_;
  const auto updated = pending_update_keys_.find(effects.tree.leaf(own_leaf_)->encryption_key);
  if (updated != pending_update_keys_.end()) own_keys[node_of_leaf(own_leaf_)] = updated->second;
  own_keys = keys_still_in_tree(effects.tree, std::move(own_keys));
  SecretBytes commit_secret(CipherSuite::hash_size, 0);
  if (commit->path) {
    LeafNodeCheck check;
    check.source = LeafNodeSource::commit;
    check.cipher_suite = suite_.id;
    check.group_id = group_id();
    check.leaf_index = committer;
    check.tree = &effects.tree;
    check.replaces = committer;
    check.group_extensions = &effects.extensions;
    TIRNA_CHECK(validate_leaf_node(commit->path->leaf_node, check));
    const std::set<LeafIndex> excluded(effects.added.begin(), effects.added.end());
    TIRNA_TRY(auto applied, apply_update_path(suite_, effects.tree, committer, *commit->path,
                                              provisional_context(state_.context, effects.extensions), own_leaf_,
                                              own_keys, excluded));
    commit_secret = std::move(applied.commit_secret);
    for (auto& [node, key] : applied.private_keys) own_keys[node] = std::move(key);
  }

  TIRNA_TRY(auto psk, psk_secret_of(effects.psks));
  TIRNA_TRY(staged.next,
            next_epoch(suite_, state_, effects.tree, effects.extensions, content, init_secret, commit_secret, psk));
  if (!tags_equal(staged.next.confirmation_tag, content.auth.confirmation_tag))
    return common::fail("MLS: the commit's confirmation tag does not verify");
  staged.own_keys = keys_still_in_tree(staged.next.tree, std::move(own_keys));
  return processed(std::move(staged));
}

}  // namespace tirna::platform::mls

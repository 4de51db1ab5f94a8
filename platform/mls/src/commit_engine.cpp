#include "commit_engine.hpp"

#include <algorithm>
#include <set>

#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/psk.hpp"
#include "try.hpp"

namespace tirna::platform::mls {
namespace {

Result<void> refuse(const std::string& why) { return common::fail("MLS: invalid commit: " + why); }

bool is_member_sender(const Sender& s) { return s.type == SenderType::member; }

}  // namespace

Result<ProposalEffects> apply_proposals(const CipherSuite& suite, const EpochState& epoch,
                                        const std::vector<ResolvedProposal>& proposals, const Sender& committer,
                                        std::optional<std::uint64_t> now) {
  const bool external = committer.type == SenderType::new_member_commit;
  ProposalEffects out;
  out.tree = epoch.tree;
  out.extensions = epoch.context.extensions;
  out.path_required = proposals.empty();

  const GroupContextExtensions* extensions = nullptr;
  std::vector<std::pair<LeafIndex, const LeafNode*>> updates;
  std::vector<LeafIndex> removes;
  std::vector<const KeyPackage*> adds;
  for (const auto& [proposal, sender] : proposals) {
    const auto type = proposal.type();
    if (external && type != 3 && type != 4 && type != 6) {
      TIRNA_CHECK(refuse("an external commit may only carry ExternalInit, Remove and PreSharedKey"));
    }
    if (const auto* p = std::get_if<GroupContextExtensions>(&proposal.body)) {
      if (extensions) TIRNA_CHECK(refuse("two GroupContextExtensions proposals"));
      extensions = p;
    } else if (const auto* p = std::get_if<Update>(&proposal.body)) {
      if (!is_member_sender(sender) || sender == committer) TIRNA_CHECK(refuse("an Update from the committer"));
      updates.emplace_back(sender.index, &p->leaf_node);
    } else if (const auto* p = std::get_if<Remove>(&proposal.body)) {
      if (!epoch.tree.leaf(p->removed)) TIRNA_CHECK(refuse("a Remove of a blank leaf"));
      if (is_member_sender(committer) && p->removed == committer.index)
        TIRNA_CHECK(refuse("the committer removes itself"));
      removes.push_back(p->removed);
    } else if (const auto* p = std::get_if<Add>(&proposal.body)) {
      adds.push_back(&p->key_package);
    } else if (const auto* p = std::get_if<PreSharedKey>(&proposal.body)) {
      TIRNA_CHECK(check_proposed_psk(p->psk));
      if (std::find(out.psks.begin(), out.psks.end(), p->psk) != out.psks.end()) TIRNA_CHECK(refuse("a PSK twice"));
      out.psks.push_back(p->psk);
    } else if (const auto* p = std::get_if<ExternalInit>(&proposal.body)) {
      if (!external || out.external_init) TIRNA_CHECK(refuse("an ExternalInit outside an external commit"));
      out.external_init = p->kem_output;
    } else if (const auto* p = std::get_if<ReInit>(&proposal.body)) {
      if (proposals.size() != 1) TIRNA_CHECK(refuse("a ReInit together with other proposals"));
      if (p->version < epoch.context.version) TIRNA_CHECK(refuse("a ReInit to an older protocol version"));
      out.reinit = *p;
    }
    if (type == 2 || type == 3 || type == 6 || type == 7) out.path_required = true;
  }
  if (external && !out.external_init) TIRNA_CHECK(refuse("an external commit without ExternalInit"));

  std::set<LeafIndex> touched;
  for (LeafIndex l : removes) {
    if (!touched.insert(l).second) TIRNA_CHECK(refuse("a leaf is removed or updated twice"));
  }
  for (const auto& [l, leaf] : updates) {
    if (!touched.insert(l).second) TIRNA_CHECK(refuse("a leaf is removed or updated twice"));
  }

  if (extensions) out.extensions = extensions->extensions;
  for (const auto& [l, leaf] : updates) {
    LeafNodeCheck check;
    check.source = LeafNodeSource::update;
    check.cipher_suite = suite.id;
    check.group_id = epoch.context.group_id;
    check.leaf_index = l;
    check.tree = &out.tree;
    check.replaces = l;
    check.group_extensions = &out.extensions;
    TIRNA_CHECK(validate_leaf_node(*leaf, check));
    out.tree.update_leaf(l, *leaf);
  }
  for (LeafIndex l : removes) {
    out.tree.remove_leaf(l);
    out.removed.push_back(l);
  }
  for (const KeyPackage* package : adds) {
    TIRNA_CHECK(validate_key_package(*package, suite.id, now));
    LeafNodeCheck check;
    check.cipher_suite = suite.id;
    check.tree = &out.tree;
    check.group_extensions = &out.extensions;
    TIRNA_CHECK(validate_leaf_node(package->leaf_node, check));
    out.added.push_back(out.tree.add_leaf(package->leaf_node));
  }
  return out;
}

GroupContext provisional_context(const GroupContext& current, const Extensions& extensions) {
  GroupContext next = current;
  next.epoch = current.epoch + 1;
  next.extensions = extensions;
  return next;
}

Result<EpochState> next_epoch(const CipherSuite& suite, const EpochState& current, RatchetTree tree,
                              Extensions extensions, const AuthenticatedContent& commit, ByteView init_secret,
                              ByteView commit_secret, ByteView psk_secret) {
  EpochState next;
  next.context = provisional_context(current.context, extensions);
  next.context.tree_hash = tree.tree_hash(suite);
  next.context.confirmed_transcript_hash =
      confirmed_transcript_hash(suite, current.interim_transcript_hash, commit.confirmed_transcript_input());
  TIRNA_TRY(next.secrets, derive_epoch_secrets(suite, init_secret, commit_secret, psk_secret, next.context.encode()));
  next.confirmation_tag =
      confirmation_tag(suite, next.secrets.confirmation_key, next.context.confirmed_transcript_hash);
  next.interim_transcript_hash =
      interim_transcript_hash(suite, next.context.confirmed_transcript_hash, next.confirmation_tag);
  next.secret_tree = SecretTree(suite, next.secrets.encryption_secret, tree.leaf_count());
  next.tree = std::move(tree);
  return next;
}

NodePrivateKeys keys_still_in_tree(const RatchetTree& tree, NodePrivateKeys keys) {
  std::erase_if(keys, [&](const auto& entry) {
    const Bytes* public_key = tree.encryption_key(entry.first);
    const auto derived = hpke::x25519_public_key(entry.second);
    return !public_key || !derived || *derived != *public_key;
  });
  return keys;
}

Result<hpke::KeyPair> external_key_pair(const EpochSecrets& secrets) {
  return hpke::derive_key_pair(secrets.external_secret);
}

}  // namespace tirna::platform::mls

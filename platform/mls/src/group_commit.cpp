// Making this member's own commits and merging them at once.

#include <algorithm>

#include "commit_engine.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/message_protection.hpp"
#include "tirna/platform/mls/welcome_crypto.hpp"

namespace tirna::platform::mls {
namespace {

// The path secret a new member at `joiner` gets: that of the lowest node on the committer's
// filtered direct path above it.
std::optional<SecretBytes> joiner_path_secret(const RatchetTree& tree, LeafIndex committer, LeafIndex joiner,
                                              const std::map<NodeIndex, SecretBytes>& path_secrets) {
  // The path runs from the leaf up to the root, so the first node that covers the joiner is the
  // lowest. In a full tree of four leaves, committer 0 has nodes 1 and 3 on its path: a joiner at
  // leaf 1 gets the secret of node 1, a joiner at leaf 3 that of node 3.
  for (NodeIndex n : tree.filtered_direct_path(committer)) {
    if (in_subtree(node_of_leaf(joiner), n)) return path_secrets.at(n);
  }
  return std::nullopt;
}

// The GroupInfo is encrypted first because its ciphertext goes into the sealing of every joiner's
// secrets. Entries adds[k] and added[k] must describe the same joiner, or a joiner would get the
// path secret for another leaf. The GroupInfo carries no tree here; commit returns it separately
// in its output.
Result<Welcome> make_welcome(const CipherSuite& suite, const EpochState& next, LeafIndex committer,
                             ByteView signature_private_key, const std::vector<KeyPackage>& adds,
                             const std::vector<LeafIndex>& added, const CreatedPath& path,
                             const std::vector<PreSharedKeyId>& psks) {
  GroupInfo info;
  info.group_context = next.context;
  info.confirmation_tag = next.confirmation_tag;
  info.signer = committer;
  TIRNA_CHECK(info.sign(signature_private_key));
  Welcome welcome;
  welcome.cipher_suite = suite.id;
  TIRNA_TRY(welcome.encrypted_group_info, encrypt_group_info(suite, next.secrets.welcome_secret, info));
  for (std::size_t k = 0; k < adds.size(); ++k) {
    GroupSecrets secrets;
    secrets.joiner_secret = next.secrets.joiner_secret;
    secrets.path_secret = joiner_path_secret(next.tree, committer, added[k], path.path_secrets);
    secrets.psks = psks;
    TIRNA_TRY(auto sealed, seal_group_secrets(suite, adds[k], secrets, welcome.encrypted_group_info));
    welcome.secrets.push_back(std::move(sealed));
  }
  return welcome;
}

}  // namespace

Result<MlsMessage> Group::propose(Proposal proposal) {
  TIRNA_CHECK(check_can_send());
  // An Update needs its new private key remembered, which propose_update does, and an ExternalInit
  // belongs inside an external commit.
  if (std::holds_alternative<Update>(proposal.body) || std::holds_alternative<ExternalInit>(proposal.body)) {
    return common::fail("MLS: this proposal type is not sent on its own");
  }
  TIRNA_CHECK(check_proposal(suite_, state_, proposal, {SenderType::member, own_leaf_}, policy_.max_lifetime_span));
  return send_proposal(std::move(proposal));
}

Result<MlsMessage> Group::propose_update() {
  TIRNA_CHECK(check_can_send());
  TIRNA_TRY(auto keys, hpke::generate_key_pair());
  LeafNode leaf = *state_.tree.leaf(own_leaf_);
  leaf.encryption_key = keys.public_key;
  leaf.source = LeafNodeSource::update;
  leaf.parent_hash.clear();
  // Unlike the leaf made in Group::create, an update leaf is signed for this group id and leaf
  // index, so it is valid only in this place.
  TIRNA_CHECK(leaf.sign(signer_.signing_key(), group_id(), own_leaf_));
  TIRNA_TRY(auto message, send_proposal({Update{std::move(leaf)}}));
  // Kept only once the proposal has been made. If another member commits it, process_commit finds
  // the private key by the public key in the new leaf.
  pending_update_keys_[keys.public_key] = std::move(keys.private_key);
  return message;
}

Result<MlsMessage> Group::send_proposal(Proposal proposal) {
  TIRNA_TRY(auto content, sign_content(handshake_wire_format(), proposal));
  TIRNA_TRY(auto message, protect_handshake(content));
  // This member does not process its own handshake messages, so the proposal is cached here; a
  // later commit, its own or another member's, can then name it by reference.
  proposals_[proposal_ref(suite_, content.encode())] = {std::move(proposal), content.content.sender};
  return message;
}

// Commits the cached proposals by reference and the caller's removes and adds by value, then
// enters the new epoch at once. An error return before enter leaves the group in its current epoch
// with its proposals still cached.
Result<CommitOutput> Group::commit(const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                                   std::optional<std::uint64_t> now, const PskStore& psks) {
  TIRNA_CHECK(check_can_send());
  const Sender self{SenderType::member, own_leaf_};
  const PskLookup lookup = psk_lookup(psks);
  std::vector<ResolvedProposal> proposals;
  // Runs parallel to proposals: entry k of both is the same proposal, and effects.used is read
  // with the same k.
  std::vector<ProposalOrRef> listed;
  const std::pair<const Bytes, CachedProposalEntry>* reinit = nullptr;
  for (const auto& entry : proposals_) {
    const auto& [ref, cached] = entry;
    // A committer's own leaf is refreshed by the commit's path, not by its Update proposal.
    if (cached.sender == self && std::holds_alternative<Update>(cached.proposal.body)) continue;
    if (std::holds_alternative<ReInit>(cached.proposal.body)) {
      // The pointer into the map stays good, as proposals_ is not changed before enter clears it.
      reinit = &entry;
      continue;
    }
    // A PSK this member cannot look up is left out, because the commit's PSK secret has to be
    // computed from each PSK it uses.
    if (const auto* p = std::get_if<PreSharedKey>(&cached.proposal.body); p && !lookup(p->psk)) continue;
    proposals.push_back({cached.proposal, cached.sender, true});
    listed.push_back({ref});
  }
  // A ReInit stands alone, so it goes in only when there is nothing else to commit.
  if (reinit && proposals.empty() && adds.empty() && removes.empty()) {
    proposals.push_back({reinit->second.proposal, reinit->second.sender, true});
    listed.push_back({reinit->first});
  }
  for (LeafIndex l : removes) {
    proposals.push_back({{Remove{l}}, self});
    listed.push_back({proposals.back().proposal});
  }
  for (const auto& package : adds) {
    proposals.push_back({{Add{package}}, self});
    listed.push_back({proposals.back().proposal});
  }
  TIRNA_TRY(auto effects, apply_proposals(suite_, state_, proposals, self, now, policy_.max_lifetime_span));
  TIRNA_TRY(auto psk, resolve_psk_secret(suite_, effects.psks, lookup));
  Commit commit;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    // Proposals that were not used are dropped: with three listed and used reading true, false,
    // true, the commit carries the first and the third.
    if (effects.used[k]) commit.proposals.push_back(std::move(listed[k]));
  }

  // Members added by this commit get no ciphertext in the update path; the Welcome brings them
  // their path secret.
  const std::set<LeafIndex> excluded(effects.added.begin(), effects.added.end());
  const LeafNode& old_leaf = *state_.tree.leaf(own_leaf_);
  TIRNA_TRY(auto path, create_update_path(suite_, effects.tree, own_leaf_, old_leaf, signer_.signing_key(),
                                          provisional_context(state_.context, effects.extensions), excluded));
  commit.path = path.path;

  // The content is signed before it has a confirmation tag, because the tag comes out of
  // next_epoch, which itself takes the signed content.
  TIRNA_TRY(auto content, sign_content(handshake_wire_format(), std::move(commit)));
  // The path's keys are those of the commit's tree, which goes on into the next epoch.
  NodePrivateKeys own_keys = std::move(path.private_keys);
  TIRNA_TRY(auto next, next_epoch(suite_, state_, std::move(effects.tree), effects.extensions, content,
                                  state_.secrets.init_secret, path.commit_secret, psk));
  content.auth.confirmation_tag = next.confirmation_tag;

  CommitOutput out;
  // Receivers are still in the old epoch, so the commit is protected with that epoch's secrets,
  // before enter replaces them.
  TIRNA_TRY(out.commit, protect_handshake(content));
  std::vector<KeyPackage> joiners;
  for (std::size_t k = 0; k < proposals.size(); ++k) {
    const auto* add = std::get_if<Add>(&proposals[k].proposal.body);
    // Joiners are taken from all used Adds, including cached ones from other members, in proposal
    // order, to line up with effects.added.
    if (add && effects.used[k]) joiners.push_back(add->key_package);
  }
  if (!joiners.empty()) {
    TIRNA_TRY(auto welcome,
              make_welcome(suite_, next, own_leaf_, signer_.signing_key(), joiners, effects.added, path, effects.psks));
    out.welcome = wrap_message(std::move(welcome));
  }
  // The tree has to be encoded before next is moved into the group.
  out.ratchet_tree = next.tree.encode();
  enter(std::move(next), std::move(own_keys));
  if (effects.reinit) standing_ = Standing::reinitialising;
  return out;
}

}  // namespace tirna::platform::mls

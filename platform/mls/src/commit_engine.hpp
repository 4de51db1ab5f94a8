#pragma once
// The steps a committer and a receiver of a commit share (RFC 9420 sections 12.1 to 12.4): checking
// proposals on their own and as a commit's list, applying the list, and deriving the next epoch
// from the commit.

#include <optional>
#include <vector>

#include "tirna/platform/mls/epoch_state.hpp"

namespace tirna::platform::mls {

struct ResolvedProposal {
  Proposal proposal;
  Sender sender;
  // A cached proposal in this member's own commit: one that cannot go in is left out rather than
  // failing the commit.
  bool optional = false;
};

struct ProposalEffects {
  RatchetTree tree;
  Extensions extensions;
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  std::vector<LeafIndex> updated;
  std::vector<PreSharedKeyId> psks;
  std::optional<Bytes> external_init;  // kem_output
  std::optional<ReInit> reinit;
  bool path_required = false;
  // For each proposal, whether it went in; only optional ones are ever left out.
  std::vector<bool> used;
};

// Validates the proposals of a commit by `committer` against `epoch` and applies them to a copy of
// its tree in the order GroupContextExtensions, Update, Remove, Add; PreSharedKey, ExternalInit
// and ReInit (which must stand alone) are noted. `joiner` is the leaf of an external commit's
// path, which a Remove in it must leave to the same client. Key packages are checked at `now`
// when it is given, and their lifetime against `max_lifetime_span` when it is given.
Result<ProposalEffects> apply_proposals(const CipherSuite& suite, const EpochState& epoch,
                                        const std::vector<ResolvedProposal>& proposals, const Sender& committer,
                                        std::optional<std::uint64_t> now,
                                        std::optional<std::uint64_t> max_lifetime_span,
                                        const LeafNode* joiner = nullptr);

// Whether a proposal from `sender`, received or sent on its own, could be committed in `epoch` as far
// as that shows without the rest of a commit.
Result<void> check_proposal(const CipherSuite& suite, const EpochState& epoch, const Proposal& proposal,
                            const Sender& sender, std::optional<std::uint64_t> max_lifetime_span);

// The GroupContext path secrets are encrypted under: the next epoch number and new extensions
// with the current confirmed transcript hash (the tree hash is set by the path step).
GroupContext provisional_context(const GroupContext& current, const Extensions& extensions);

// The epoch `commit` leads to: transcript hashes, key schedule, confirmation tag and secret tree.
// `commit` is the signed commit; its confirmation tag is not read.
Result<EpochState> next_epoch(const CipherSuite& suite, const EpochState& current, RatchetTree tree,
                              Extensions extensions, const AuthenticatedContent& commit, ByteView init_secret,
                              ByteView commit_secret, ByteView psk_secret);

// Only the private keys whose public keys are still in `tree` at their node. Keys that match
// `matched` are judged by comparing the two trees' public keys at their node, which saves an X25519
// multiplication per key.
NodePrivateKeys keys_still_in_tree(const RatchetTree& tree, NodePrivateKeys keys,
                                   const RatchetTree* matched = nullptr);

// The HPKE key pair of a group's external_pub extension.
Result<hpke::KeyPair> external_key_pair(const EpochSecrets& secrets);
inline constexpr std::string_view external_init_label = "MLS 1.0 external init secret";

}  // namespace tirna::platform::mls

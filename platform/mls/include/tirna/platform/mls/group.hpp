#pragma once
// An MLS group as one member sees it (RFC 9420 sections 8, 11 and 12): its epoch, tree and secrets,
// the secrets of up to 3 past epochs for late application messages, and proposals cached for later
// commits.
//
// Outgoing messages are PrivateMessages; incoming ones must be too, except external commits,
// which arrive as PublicMessages. A member's own commit is merged as soon as it is made; an
// incoming commit is staged, inspected by the caller and then merged or dropped.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "tirna/platform/mls/epoch_state.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::platform::mls {

inline constexpr std::size_t past_epochs_kept = 3;

struct Member {
  LeafIndex leaf = 0;
  Credential credential;
  Bytes signature_key;
};

struct ApplicationMessage {
  LeafIndex sender = 0;
  Bytes sender_identity;  // the sender's basic credential identity
  std::uint64_t epoch = 0;
  Bytes authenticated_data;
  Bytes data;
};

// A proposal received on its own and kept for the commit that references it.
struct CachedProposal {
  Bytes ref;
  Proposal proposal;
};

// The next epoch an incoming commit leads to, not yet in force.
struct StagedCommit {
  std::uint64_t from_epoch = 0;
  std::vector<LeafIndex> added;    // leaves brought in by Adds and by an external commit
  std::vector<LeafIndex> removed;  // leaves removed
  bool removes_self = false;       // this member is removed; merging ends its membership
  EpochState next;
  NodePrivateKeys own_keys;
};

using Processed = std::variant<ApplicationMessage, CachedProposal, StagedCommit>;

// A Processed result built in place (brace-initialising the variant inside a Result trips a false
// maybe-uninitialized warning in GCC 12).
template <class T>
Result<Processed> processed(T&& value) {
  Result<Processed> out(std::in_place);
  out->emplace<std::remove_cvref_t<T>>(std::forward<T>(value));
  return out;
}

struct CommitOutput {
  MlsMessage commit;
  std::optional<MlsMessage> welcome;  // when members were added
  Bytes ratchet_tree;                 // the tree of the new epoch, to send beside the Welcome
};

struct ExternalJoin;

class Group {
 public:
  // A new group of one member at epoch 0. `leaf` is the template of the own leaf (credential,
  // signature key, capabilities, lifetime); its encryption key is drawn here.
  static Result<Group> create(const CipherSuite& suite, ByteView group_id, LeafNode leaf, SignatureKeyPair signer);
  // Joins from a Welcome and the separately sent ratchet tree, with the key package's private
  // keys from `storage` (which are dropped from it once used).
  static Result<Group> join(const Welcome& welcome, ByteView ratchet_tree, SignatureKeyPair signer, Storage& storage);
  // Joins by an external commit from a GroupInfo carrying the ratchet tree and external public
  // key; the group is in the new epoch and the commit is for the caller to post.
  static Result<ExternalJoin> join_external(const GroupInfo& group_info, LeafNode leaf, SignatureKeyPair signer);

  // A standalone Add, Remove, PreSharedKey or GroupContextExtensions proposal, cached like a
  // received one.
  Result<MlsMessage> propose(Proposal proposal);
  // An Update proposal with a fresh encryption key for this member's leaf, for another member to
  // commit; the new private key is kept until then.
  Result<MlsMessage> propose_update();
  // Adds the key packages and removes the leaves in one commit with an update path, merged at
  // once; every cached proposal goes in by reference. Key packages must be of the group's cipher
  // suite and valid at `now`.
  Result<CommitOutput> commit(const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                              std::optional<std::uint64_t> now = std::nullopt);

  Result<MlsMessage> encrypt(ByteView data, ByteView authenticated_data = {});
  // Application messages of this or a kept past epoch, proposals (cached) and commits (staged).
  // The sender must be a member with a basic credential whose signature verifies; handshake
  // messages must be of the current epoch; plaintext is accepted only for external commits.
  Result<Processed> process(const MlsMessage& message);
  // Puts a commit staged by `process` in force; one that removed this member ends its membership.
  Result<void> merge(StagedCommit staged);

  // A signed GroupInfo with the ratchet_tree and external_pub extensions.
  Result<GroupInfo> group_info() const;
  Result<SecretBytes> export_secret(std::string_view label, ByteView context, std::size_t length) const;

  const Bytes& group_id() const { return state_.context.group_id; }
  std::uint64_t epoch() const { return state_.context.epoch; }
  const CipherSuite& suite() const { return suite_; }
  LeafIndex own_leaf() const { return own_leaf_; }
  bool active() const { return active_; }
  const RatchetTree& tree() const { return state_.tree; }
  const SecretBytes& epoch_authenticator() const { return state_.secrets.epoch_authenticator; }
  std::vector<Member> members() const;

  // The group under its id in `storage`, and back; the signer is kept there under its public key.
  void save(Storage& storage) const;
  static Result<Group> load(const Storage& storage, ByteView group_id);

 private:
  friend struct GroupCodec;
  Group() = default;

  Result<MlsMessage> send_proposal(Proposal proposal);
  Result<AuthenticatedContent> sign_content(FramedContent::Body body, ByteView authenticated_data = {}) const;
  Result<ApplicationMessage> decrypt_application(const PrivateMessage& message);
  Result<SecretBytes> psk_secret_of(const std::vector<PreSharedKeyId>& psks) const;
  Result<Processed> process_handshake(const AuthenticatedContent& content);
  void enter(EpochState next, NodePrivateKeys own_keys);

  CipherSuite suite_{};
  SignatureKeyPair signer_;
  LeafIndex own_leaf_ = 0;
  bool active_ = true;
  EpochState state_;
  NodePrivateKeys own_keys_;
  std::deque<PastEpoch> past_;  // newest first
  std::map<Bytes, CachedProposalEntry> proposals_;
  // Private keys of this member's proposed leaf updates, by public key.
  std::map<Bytes, SecretBytes> pending_update_keys_;
};

struct ExternalJoin {
  Group group;
  MlsMessage commit;
};

}  // namespace tirna::platform::mls

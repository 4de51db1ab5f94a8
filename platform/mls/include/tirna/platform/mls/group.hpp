#pragma once
// An MLS group as one member sees it (RFC 9420 sections 8, 11 and 12): its epoch, tree and secrets,
// the secrets of up to 3 past epochs for late application messages, and proposals cached for later
// commits.
//
// Application messages are PrivateMessages; how proposals and commits are framed is part of the
// group's policy. A member's own commit is merged as soon as it is made; an incoming commit is
// staged, inspected by the caller and then merged or dropped. External PSKs are the caller's: it
// hands them in, as a PskStore, to the operations that may need them.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "tirna/platform/mls/epoch_state.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/psk.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::platform::mls {

inline constexpr std::size_t past_epochs_kept = 3;

// How proposals and commits travel. With `ciphertext` this member sends them as PrivateMessages
// and takes only those, apart from external commits, which are public by nature. With `plaintext`
// it sends them as PublicMessages and takes either framing from members, as well as proposals from
// external senders and new members.
enum class HandshakeFraming : std::uint8_t { ciphertext = 0, plaintext = 1 };

// Choices RFC 9420 leaves to the application, saved with the group. The defaults are this
// client's.
struct GroupPolicy {
  HandshakeFraming handshake_framing = HandshakeFraming::ciphertext;
  // The resumption PSKs of this many most recent past epochs stay at hand for PreSharedKey
  // proposals, also once their epochs are no longer kept (those of the kept ones always are).
  std::uint32_t resumption_psks_kept = 0;
  // The longest lifetime span of a key-package leaf, in the tree joined and in every Add; none:
  // any span.
  std::optional<std::uint64_t> max_lifetime_span = max_lifetime_span_seconds;
  friend bool operator==(const GroupPolicy&, const GroupPolicy&) = default;
};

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

// The next epoch an incoming commit leads to, not yet in force. A commit that removes this member
// is checked as far as a member left out of the new epoch can: all but its confirmation tag, which
// needs the path secret such a member is not sent.
struct StagedCommit {
  std::uint64_t from_epoch = 0;
  std::vector<LeafIndex> added;    // leaves brought in by Adds and by an external commit
  std::vector<LeafIndex> removed;  // leaves removed
  // Members whose leaf the commit replaces (by an Update or the committer's path) with one of
  // another credential, in increasing order; whether that is the same client is for the caller.
  std::vector<LeafIndex> credential_changed;
  bool removes_self = false;  // this member is removed; merging ends its membership
  // The group is to be reinitialised with these parameters; merging ends sending in it.
  std::optional<ReInit> reinit;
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
  // Joins from a Welcome, with the key package's private keys from `storage` (which are dropped
  // from it once used). The tree is `ratchet_tree`, sent beside the Welcome, or the one in its
  // GroupInfo's ratchet_tree extension; `ratchet_tree` is empty when none was sent, and the two
  // must be equal when both are there. The PSKs the Welcome names come from `psks` (external) and
  // from the groups in `storage` (resumption). A Welcome to a group `storage` holds, with this
  // member still in it, is refused. The group keeps `policy`, under which its tree is checked.
  static Result<Group> join(const Welcome& welcome, ByteView ratchet_tree, SignatureKeyPair signer, Storage& storage,
                            const PskStore& psks = {}, const GroupPolicy& policy = {});
  // Joins by an external commit from a GroupInfo with the external public key; the tree is found
  // and checked as for `join`. The group is in the new epoch and the commit is for the caller to
  // post. With `replaces`, the commit also removes that leaf of the tree, which must not be blank:
  // a member left behind takes its own old leaf's place (members accept this only for a leaf
  // with the joiner's credential).
  static Result<ExternalJoin> join_external(const GroupInfo& group_info, LeafNode leaf, SignatureKeyPair signer,
                                            ByteView ratchet_tree = {}, const GroupPolicy& policy = {},
                                            std::optional<LeafIndex> replaces = std::nullopt);

  // A standalone Add, Remove, PreSharedKey, ReInit or GroupContextExtensions proposal, cached like
  // a received one; one that could not be committed in this epoch is refused.
  Result<MlsMessage> propose(Proposal proposal);
  // An Update proposal with a fresh encryption key for this member's leaf, for another member to
  // commit; the new private key is kept until then.
  Result<MlsMessage> propose_update();
  // Adds the key packages and removes the leaves in one commit with an update path, merged at
  // once; every cached proposal that can go in goes in by reference, except that a ReInit, which
  // must stand alone, goes in only when there is nothing else to commit (and then closes the
  // group). Cached proposals that cannot go in are left out: a Remove of this member, a second
  // Remove or Update of one leaf (a Remove wins over an Update), a PSK not at hand, and any that
  // the rest of the commit makes invalid. Key packages must be of the group's cipher suite and
  // valid at `now`. External PSKs of cached PreSharedKey proposals come from `psks`.
  Result<CommitOutput> commit(const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                              std::optional<std::uint64_t> now = std::nullopt, const PskStore& psks = {});

  Result<MlsMessage> encrypt(ByteView data, ByteView authenticated_data = {});
  // Application messages of this or a kept past epoch, proposals (checked, then cached) and commits
  // (checked whole, then staged). The sender of an application message must be a member with a
  // basic credential; every signature must verify; handshake messages must be of the current epoch
  // and framed as the group's policy allows. External PSKs a commit names come from `psks`. A
  // refused message leaves the group as it was, its sender's ratchet included, so it can be
  // processed again.
  Result<Processed> process(const MlsMessage& message, const PskStore& psks = {});
  // Whether a PrivateMessage of this or a kept past epoch was sent from this member's own leaf, as
  // its sender data says. Only the sender data is decrypted: no key is spent, and the message can
  // still be processed. A sender cannot decrypt its own messages, so they are told apart first.
  bool sent_by_self(const MlsMessage& message) const;
  // Puts a commit staged by `process` in force; one that removed this member ends its membership,
  // one with a ReInit ends sending in the group.
  Result<void> merge(StagedCommit staged);

  // A signed GroupInfo with the ratchet_tree and external_pub extensions.
  Result<GroupInfo> group_info() const;
  Result<SecretBytes> export_secret(std::string_view label, ByteView context, std::size_t length) const;

  const Bytes& group_id() const { return state_.context.group_id; }
  std::uint64_t epoch() const { return state_.context.epoch; }
  const CipherSuite& suite() const { return suite_; }
  LeafIndex own_leaf() const { return own_leaf_; }
  // Still a member (not removed).
  bool active() const { return standing_ != Standing::removed; }
  // A committed ReInit closed the group: it is still read but no longer sent in.
  bool reinitialising() const { return standing_ == Standing::reinitialising; }
  const GroupPolicy& policy() const { return policy_; }
  void set_policy(const GroupPolicy& policy) { policy_ = policy; }
  const RatchetTree& tree() const { return state_.tree; }
  const SecretBytes& epoch_authenticator() const { return state_.secrets.epoch_authenticator; }
  std::vector<Member> members() const;
  // The resumption PSK of `epoch` while the group holds it: that of the current and of each kept
  // past epoch, and older ones as far as the policy keeps them.
  std::optional<SecretBytes> resumption_psk(std::uint64_t epoch) const;

  // The group under its id in `storage`, and back; the signer is kept there under its public key.
  void save(Storage& storage) const;
  static Result<Group> load(const Storage& storage, ByteView group_id);

 private:
  friend struct GroupCodec;
  Group() = default;

  enum class Standing : std::uint8_t { removed = 0, member = 1, reinitialising = 2 };

  Result<void> check_can_send() const;
  Result<MlsMessage> send_proposal(Proposal proposal);
  WireFormat handshake_wire_format() const;
  Result<AuthenticatedContent> sign_content(WireFormat wire_format, FramedContent::Body body,
                                            ByteView authenticated_data = {}) const;
  Result<MlsMessage> protect_handshake(const AuthenticatedContent& content);
  Result<ApplicationMessage> decrypt_application(const PrivateMessage& message);
  bool accepts_public(SenderType sender) const;
  // External PSKs from `store`, resumption PSKs from this group.
  PskLookup psk_lookup(const PskStore& store) const;
  // The key that must have signed a handshake message, by its sender type.
  Result<Bytes> handshake_signature_key(const AuthenticatedContent& content) const;
  Result<Processed> process_handshake(const AuthenticatedContent& content, const PskStore& psks);
  Result<Processed> process_commit(const AuthenticatedContent& content, const PskStore& psks);
  void enter(EpochState next, NodePrivateKeys own_keys);

  CipherSuite suite_{};
  SignatureKeyPair signer_;
  LeafIndex own_leaf_ = 0;
  Standing standing_ = Standing::member;
  GroupPolicy policy_;
  EpochState state_;
  NodePrivateKeys own_keys_;
  std::deque<PastEpoch> past_;  // newest first
  // Resumption PSKs of epochs older than the kept ones, newest first, as the policy asks.
  std::vector<ResumptionPsk> older_resumption_psks_;
  std::map<Bytes, CachedProposalEntry> proposals_;
  // Private keys of this member's proposed leaf updates, by public key.
  std::map<Bytes, SecretBytes> pending_update_keys_;
};

struct ExternalJoin {
  Group group;
  MlsMessage commit;
};

}  // namespace tirna::platform::mls

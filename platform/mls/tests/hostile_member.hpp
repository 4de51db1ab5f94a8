#pragma once
// A member turned hostile, or a hostile newcomer. From a member's own saved state, read with the
// layer's codec, it makes well-formed, well-signed messages that the layer's own operations refuse
// to make: commits with any proposals and trees, update paths with chosen keys, external commits,
// path-less commits with their Welcomes, and messages in another member's name. Tests and fuzz
// seeds use them to reach the checks that must refuse such messages; the honest variants come out
// of the same code and must pass.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls::testing {

// Thrown when a forgery cannot be made: the test around it is broken.
struct ForgeryFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a member holds of its group's current epoch, as its saved state has it.
struct MemberState {
  CipherSuite suite{};
  LeafIndex leaf = 0;
  EpochState epoch;
};
MemberState member_state(const Group& group);

// Changes an update path's new keys before they are bound into the parent hashes, the leaf's
// signature, the tree hash and the ciphertexts.
using PathKeysEdit = std::function<void(LeafNode& leaf, std::vector<Bytes>& node_keys)>;

struct ForgedPath {
  UpdatePath path;
  SecretBytes commit_secret;
  std::map<NodeIndex, SecretBytes> path_secrets;
};

// The path of `sender` with fresh keys as `edit` leaves them, merged into `tree`; `leaf` gives its
// leaf's credential and capabilities. Path secrets are encrypted under `context` with the merged
// tree's hash, to the copath resolutions without the leaves in `excluded`.
ForgedPath forge_path(const CipherSuite& suite, RatchetTree& tree, LeafIndex sender, LeafNode leaf,
                      const SignatureKeyPair& signer, GroupContext context, const std::set<LeafIndex>& excluded,
                      const PathKeysEdit& edit = {});

struct CommitPlan {
  std::vector<ProposalOrRef> proposals{};  // as the commit lists them
  // Turns the current tree into the one after the proposals, as a member taking them computes it;
  // leaves from key packages that were not there before are the added ones.
  std::function<void(RatchetTree&)> apply{};
  std::optional<Extensions> extensions{};  // the group context's extensions after the proposals
  bool path = true;
  PathKeysEdit edit_keys{};
  // Changes the finished path, after everything is bound to it.
  std::function<void(UpdatePath&)> edit_path{};
  WireFormat framing = WireFormat::private_message;
};

struct ForgedCommit {
  MlsMessage message;
  EpochState next;  // the epoch the commit leads to, as its maker computes it
  LeafIndex committer = 0;
  std::map<NodeIndex, SecretBytes> path_secrets;
};

class HostileMember {
 public:
  HostileMember(const Group& group, SignatureKeyPair signer);

  // Each message takes the next generation of the member's own handshake ratchet, as sending does.
  ForgedCommit commit(const CommitPlan& plan);
  MlsMessage proposal(Proposal proposal);
  // A message in the name of `sender` at `generation` of its ratchet, encrypted with the keys every
  // member can derive but signed with this member's own key, the only one it holds. A commit gets
  // an all-zero confirmation tag.
  MlsMessage in_name_of(LeafIndex sender, std::uint32_t generation, FramedContent::Body body) const;

  const MemberState& state() const { return state_; }

 private:
  AuthenticatedContent signed_content(WireFormat wire_format, LeafIndex sender, FramedContent::Body body) const;
  MlsMessage protect(const AuthenticatedContent& content);

  MemberState state_;
  SignatureKeyPair signer_;
};

// An external commit by a newcomer with `leaf` from `info` (whose tree it takes from the GroupInfo):
// its ExternalInit first, then the proposals of `more`; `apply` as in CommitPlan, before the
// newcomer takes its leaf.
ForgedCommit forge_external_commit(const GroupInfo& info, LeafNode leaf, const SignatureKeyPair& signer,
                                   std::vector<ProposalOrRef> more = {},
                                   const std::function<void(RatchetTree&)>& apply = {});

// The Welcome of `commit` for `joiners`, whose leaves it added, with the tree inside its GroupInfo,
// signed by the committer.
Welcome forged_welcome(const ForgedCommit& commit, const CipherSuite& suite, const std::vector<KeyPackage>& joiners,
                       const SignatureKeyPair& committer);

}  // namespace tirna::platform::mls::testing

#pragma once
// Application messages and the other MLS messages fetched from the node.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tirna/crypto/mls/groups.hpp"

namespace tirna::crypto::mls {

// A leaf an incoming commit brings in, for the caller to check before merging.
struct NewLeaf {
  std::string identity;  // the basic credential's identity, invalid UTF-8 replaced by U+FFFD
  common::Bytes signature_key;
  // For a member's leaf changed by an Update or by the committer's path: the identity it had.
  std::optional<std::string> replaced_identity = std::nullopt;
};

struct IncomingMessage {
  struct Application {
    common::Bytes data;
    LeafIndex sender = 0;
    common::Bytes sender_identity;  // the sender's basic credential identity
  };
  struct Commit {
    // Leaves of the Add proposals in the commit's order (an external committer's last), then the
    // members' leaves the commit changed, by Updates or by the committer's path.
    std::vector<NewLeaf> new_leaves;
    StagedCommit staged;
  };
  // A proposal; it is dropped, not kept for a later commit.
  struct Ignored {};

  std::variant<Ignored, Application, Commit> content;
};

common::Result<common::Bytes> encrypt_message(MlsClient& client, Group& group, common::ByteView plaintext);
// Refuses a commit that brings in a leaf whose credential is not basic.
common::Result<IncomingMessage> process_incoming(MlsClient& client, Group& group, common::ByteView message);
// Whether `message` is one this device sent in the group (its sender data names this device's own
// leaf). Such a message must not be processed: its sender has spent the key it was sent under.
// Nothing is spent here; bytes that do not read as a message of the group are not own.
bool is_own_message(const Group& group, common::ByteView message);
common::Result<std::uint64_t> group_info_epoch(common::ByteView group_info);
common::Result<Welcome> decode_welcome(common::ByteView welcome);

}  // namespace tirna::crypto::mls

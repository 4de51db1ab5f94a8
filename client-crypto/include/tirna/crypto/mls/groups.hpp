#pragma once
// Groups of this device: creating them, changing their members, joining them from a Welcome or by
// external commit, loading them from the storage map, and what is derived from them.
//
// Every change is written into the client's storage map at once; the caller saves the storage.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::crypto::mls {

using Group = platform::mls::Group;
using LeafIndex = platform::mls::LeafIndex;
using StagedCommit = platform::mls::StagedCommit;
using Welcome = platform::mls::Welcome;

struct CreatedGroup {
  Group group;
  common::Bytes welcome;       // empty when nobody was added
  common::Bytes ratchet_tree;  // sent beside the Welcome
};

struct MembershipCommit {
  common::Bytes commit;
  common::Bytes welcome;
  common::Bytes ratchet_tree;
};

struct ExternalJoinResult {
  Group group;
  common::Bytes commit;
};

common::Result<Group> create_empty_group(MlsClient& client, common::ByteView group_id);
common::Result<CreatedGroup> create_group_with_members(MlsClient& client, common::ByteView group_id,
                                                       std::vector<KeyPackage> key_packages);
// Both merge the commit before returning; the caller posts it.
common::Result<MembershipCommit> add_members_to_group(MlsClient& client, Group& group,
                                                      std::vector<KeyPackage> key_packages);
common::Result<common::Bytes> remove_members_from_group(MlsClient& client, Group& group, std::vector<LeafIndex> leaves);

// Look-ups, in leaf order with blank leaves skipped.
std::vector<common::Bytes> member_signature_keys(const Group& group);
std::vector<LeafIndex> member_leaf_indices(const Group& group, std::string_view name, std::string_view host);
std::optional<LeafIndex> find_leaf_index(const Group& group, common::ByteView signature_key);

// A signed GroupInfo with the ratchet tree and the external public key.
common::Result<common::Bytes> export_group_info_with_tree(const MlsClient& client, const Group& group);

common::Result<Group> join_group_from_welcome(MlsClient& client, Welcome welcome, common::ByteView ratchet_tree);

common::Result<Group> load_group(const MlsClient& client, common::ByteView group_id);
common::Result<void> merge_commit(MlsClient& client, Group& group, StagedCommit staged);
// Joins by external commit. With `replacing`, the commit also removes that leaf of the GroupInfo's
// tree; members accept that only for a leaf with this client's own credential.
common::Result<ExternalJoinResult> external_join(MlsClient& client, common::ByteView group_info,
                                                 std::optional<LeafIndex> replacing = std::nullopt);
// Joins again a group whose state on this device fell behind: an external commit that removes
// this device's own old leaf (the one with its credential and signature key) from the GroupInfo's
// tree, or a plain external join when the tree no longer holds it.
common::Result<ExternalJoinResult> external_rejoin(MlsClient& client, common::ByteView group_info);
// Drops the group's state from the storage map; a group that is not there is left alone.
void delete_group(MlsClient& client, common::ByteView group_id);

common::Result<common::SecretBytes> export_sframe_key(const MlsClient& client, const Group& group,
                                                      common::ByteView context);

}  // namespace tirna::crypto::mls

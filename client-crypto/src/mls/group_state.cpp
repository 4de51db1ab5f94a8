// Loading groups, joining them and merging commits of other members; the call media key.

#include "mls/wire.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/crypto/labels.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/platform/mls/extension.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::crypto::mls {

namespace pm = platform::mls;
using common::Bytes;
using common::Result;

// The tree is decoded here only so that a malformed one gets its own message; the decoded value is
// dropped and Group::join receives the raw bytes.
Result<Group> join_group_from_welcome(MlsClient& client, Welcome welcome, common::ByteView ratchet_tree) {
  if (auto tree = pm::decode(ratchet_tree, pm::RatchetTree::read); !tree) {
    return common::fail(common::message_over("crypto-mls-join-group-from-welcome-1", std::move(tree.error())));
  }
  // The join takes the key package's private keys out of the map only when it succeeds.
  auto group = client.provider.write(
      [&](pm::Storage& storage) { return Group::join(welcome, ratchet_tree, client.signer, storage); });
  if (!group)
    return common::fail(common::message_over("crypto-mls-join-group-from-welcome-2", std::move(group.error())));
  // This puts the group in the client's in-memory map only. It reaches the KvStore when
  // save_storage next writes the changed entries.
  detail::store_group(client, *group);
  return group;
}

// Looks the group up before loading it, so an unknown id is reported with its hex form while
// stored state that cannot be loaded gets a different message. Both steps run inside one read call
// on the same storage.
Result<Group> load_group(const MlsClient& client, common::ByteView group_id) {
  return client.provider.read([&](const pm::Storage& storage) -> Result<Group> {
    if (!storage.group(group_id)) {
      return common::fail(common::message_error("crypto-mls-load-group-2", {{"hex_encode", common::to_hex(group_id)}}));
    }
    auto group = Group::load(storage, group_id);
    if (!group) return common::fail(common::message_over("crypto-mls-load-group-1", std::move(group.error())));
    return group;
  });
}

// Applies a commit that process_incoming returned staged. The staged commit is used up, and the
// group is changed in place.
Result<void> merge_commit(MlsClient& client, Group& group, StagedCommit staged) {
  if (auto merged = group.merge(std::move(staged)); !merged) {
    return common::fail(common::message_over("crypto-mls-merge-commit-1", std::move(merged.error())));
  }
  // Reached only after a successful merge, so a failed one leaves the group's stored entries as
  // they were.
  detail::store_group(client, group);
  return {};
}

namespace {

Result<pm::GroupInfo> read_group_info(common::ByteView group_info) {
  auto message = detail::read_first_message(group_info);
  if (!message) return common::fail(common::message_over("crypto-mls-external-join-1", std::move(message.error())));
  // The pointer refers into `message`, a local, so the GroupInfo is moved out before returning.
  auto* info = std::get_if<pm::GroupInfo>(&message->body);
  if (!info) return common::fail(common::message_error("crypto-mls-group-info-epoch-2"));
  return std::move(*info);
}

// Shared end of both external joins. `replacing` names a leaf that the joining commit takes out;
// with none, the device is simply added. The new group is stored before the encoded commit is
// handed back, so a caller that may have to undo the join needs a snapshot_storage taken
// beforehand.
Result<ExternalJoinResult> join_from(MlsClient& client, const pm::GroupInfo& info, std::optional<LeafIndex> replacing) {
  auto joined =
      Group::join_external(info, pm::own_leaf_template(client.credential, client.signature_key, detail::now_seconds()),
                           client.signer, {}, {}, replacing);
  if (!joined) return common::fail(common::message_over("crypto-mls-external-join-2", std::move(joined.error())));
  detail::store_group(client, joined->group);
  return ExternalJoinResult{std::move(joined->group), joined->commit.encode()};
}

// This client's leaf in the tree the GroupInfo carries; none when it holds no such leaf (the join
// then checks the tree, and refuses one that is missing or broken).
std::optional<LeafIndex> own_leaf_in(const MlsClient& client, const pm::GroupInfo& info) {
  const pm::Extension* carried = pm::find_extension(info.extensions, pm::extension_ratchet_tree);
  if (!carried) return std::nullopt;
  auto tree = pm::decode(carried->data, pm::RatchetTree::read);
  if (!tree) return std::nullopt;
  // Both fields must match: another device of the same user can carry an equal credential, and
  // only the signature key tells the two leaves apart.
  return tree->find_leaf([&](const pm::LeafNode& leaf) {
    return leaf.credential == client.credential && leaf.signature_key == client.signature_key;
  });
}

}  // namespace

Result<ExternalJoinResult> external_join(MlsClient& client, common::ByteView group_info,
                                         std::optional<LeafIndex> replacing) {
  TIRNA_TRY(auto info, read_group_info(group_info));
  return join_from(client, info, replacing);
}

// Joins again as a device that may still have a leaf in the group. Its old leaf is found by
// credential and signature key and replaced in the same commit, so the tree does not end up with
// two leaves for this device. If none is found, this is the same as external_join without a leaf
// to replace.
Result<ExternalJoinResult> external_rejoin(MlsClient& client, common::ByteView group_info) {
  TIRNA_TRY(auto info, read_group_info(group_info));
  return join_from(client, info, own_leaf_in(client, info));
}

// Erases from the in-memory map; save_storage then passes the vanished keys to the KvStore as
// entries without a value.
void delete_group(MlsClient& client, common::ByteView group_id) {
  client.provider.write([&](pm::Storage& storage) { storage.erase_group(group_id); });
}

// Derives the media key from the group's current epoch through the MLS exporter. Members in the
// same epoch who pass the same context get the same key, so it has to be exported again after a
// commit is merged.
Result<common::SecretBytes> export_sframe_key(const MlsClient&, const Group& group, common::ByteView context) {
  if (!group.active()) {
    return common::fail(common::message_over("crypto-mls-export-sframe-key-1",
                                             common::Error("MLS: this member was removed from the group")));
  }
  auto key = group.export_secret(labels::kSframeMediaKey, context, 16);
  if (!key) return common::fail(common::message_over("crypto-mls-export-sframe-key-1", std::move(key.error())));
  return key;
}

}  // namespace tirna::crypto::mls

// Creating groups and changing their members; this device's own commits are merged at once.

#include "tirna/crypto/mls/groups.hpp"

#include "mls/wire.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

namespace tirna::crypto::mls {
namespace {

namespace pm = platform::mls;
using common::Bytes;
using common::Result;

// Looked up once, on first use, and kept for the life of the process, so the returned reference
// stays valid. The lookup result is dereferenced unchecked, which requires kCipherSuite to be a
// suite that find knows.
const pm::CipherSuite& suite() {
  static const pm::CipherSuite value = *pm::CipherSuite::find(kCipherSuite);
  return value;
}

// `failed` is the caller's message id, so the same failure is reported under the name of the
// public operation that was called.
Result<Group> create_group(MlsClient& client, common::ByteView group_id, std::string_view failed) {
  auto group = Group::create(suite(), group_id,
                             pm::own_leaf_template(client.credential, client.signature_key, detail::now_seconds()),
                             client.signer);
  if (!group) return common::fail(common::message_over(failed, std::move(group.error())));
  detail::store_group(client, *group);
  return group;
}

// Message ids for the two ways a single commit step can fail; commit_now picks one by whether the
// group was active on entry.
struct CommitIds {
  std::string_view build;
  std::string_view merge;
};

// The commit is built and merged in one step; a group this device has left fails as a merge.
Result<pm::CommitOutput> commit_now(MlsClient& client, Group& group, const std::vector<KeyPackage>& adds,
                                    const std::vector<LeafIndex>& removes, const CommitIds& ids) {
  // A call with nothing to add or remove stops here, before the group is touched. The callers that
  // read a welcome also depend on this check.
  if (adds.empty() && removes.empty()) {
    return common::fail(common::message_over(ids.build, common::Error("MLS: nothing to commit")));
  }
  // Read before the commit so that the choice of message reflects the state on entry. For example,
  // a device removed earlier has false here, and its failed commit is reported under ids.merge.
  const bool was_active = group.active();
  auto output = group.commit(adds, removes, detail::now_seconds());
  if (!output) return common::fail(common::message_over(was_active ? ids.build : ids.merge, std::move(output.error())));
  // The group is already in its new epoch here, before the other members have seen the commit. A
  // caller that may fail to deliver it needs a snapshot taken before the call.
  detail::store_group(client, group);
  return output;
}

}  // namespace

Result<Group> create_empty_group(MlsClient& client, common::ByteView group_id) {
  return create_group(client, group_id, "crypto-mls-create-empty-group-1");
}

// Creates and stores a group with this device alone, then adds everyone else in one commit. With
// no key packages that commit is skipped and `welcome` stays empty, but the ratchet tree is still
// returned.
Result<CreatedGroup> create_group_with_members(MlsClient& client, common::ByteView group_id,
                                               std::vector<KeyPackage> key_packages) {
  auto group = create_group(client, group_id, "crypto-mls-create-group-with-members-1");
  if (!group) return common::fail(std::move(group.error()));
  CreatedGroup created{std::move(*group), {}, {}};
  if (!key_packages.empty()) {
    auto output = commit_now(client, created.group, key_packages, {},
                             {"crypto-mls-create-group-with-members-2", "crypto-mls-create-group-with-members-3"});
    if (!output) return common::fail(std::move(output.error()));
    // The welcome is dereferenced without a check because this branch has at least one key package
    // to add.
    created.welcome = output->welcome->encode();
  }
  // Encoded after the commit so that the tree includes the added members; join_group_from_welcome
  // takes such a tree beside the Welcome.
  created.ratchet_tree = created.group.tree().encode();
  return created;
}

// An empty list fails inside commit_now, so the welcome below is dereferenced only when someone
// was added. The commit is for the existing members and the welcome for the new ones.
Result<MembershipCommit> add_members_to_group(MlsClient& client, Group& group, std::vector<KeyPackage> key_packages) {
  auto output = commit_now(client, group, key_packages, {},
                           {"crypto-mls-add-members-to-group-1", "crypto-mls-add-members-to-group-2"});
  if (!output) return common::fail(std::move(output.error()));
  return MembershipCommit{output->commit.encode(), output->welcome->encode(), std::move(output->ratchet_tree)};
}

// Only the commit is returned, since a removal brings in nobody who would need a welcome.
Result<Bytes> remove_members_from_group(MlsClient& client, Group& group, std::vector<LeafIndex> leaves) {
  auto output = commit_now(client, group, {}, leaves,
                           {"crypto-mls-remove-members-from-group-1", "crypto-mls-remove-members-from-group-2"});
  if (!output) return common::fail(std::move(output.error()));
  return output->commit.encode();
}

std::vector<Bytes> member_signature_keys(const Group& group) {
  std::vector<Bytes> keys;
  for (const auto& member : group.members()) keys.push_back(member.signature_key);
  return keys;
}

// Returns every matching leaf, because one address can be in the group through several devices;
// the result can go straight to remove_members_from_group. Members whose credential is not basic
// are skipped before their identity is compared with an address.
std::vector<LeafIndex> member_leaf_indices(const Group& group, std::string_view name, std::string_view host) {
  std::vector<LeafIndex> leaves;
  for (const auto& member : group.members()) {
    if (member.credential.type == pm::credential_basic &&
        common::address_matches(member.credential.identity, name, host)) {
      leaves.push_back(member.leaf);
    }
  }
  return leaves;
}

std::optional<LeafIndex> find_leaf_index(const Group& group, common::ByteView signature_key) {
  for (const auto& member : group.members()) {
    if (std::ranges::equal(member.signature_key, signature_key)) return member.leaf;
  }
  return std::nullopt;
}

// The GroupInfo is wrapped as an MLSMessage because external_join, external_rejoin and
// group_info_epoch read it back in that form.
Result<Bytes> export_group_info_with_tree(const MlsClient&, const Group& group) {
  auto info = group.group_info();
  if (!info)
    return common::fail(common::message_over("crypto-mls-export-group-info-with-tree-1", std::move(info.error())));
  return pm::wrap_message(std::move(*info)).encode();
}

}  // namespace tirna::crypto::mls

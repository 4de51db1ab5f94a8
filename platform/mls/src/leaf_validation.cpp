/*
 * Decides whether a leaf node may be used in a group. The checks run from the leaf alone (source,
 * key, signature, capabilities, lifetime) to the group's extensions and finally the other members
 * in the tree, and the first failure is returned. The group-extension check also stands on its
 * own, so that existing members can be tested against a set of extensions.
 */
#include "tirna/platform/mls/leaf_validation.hpp"

#include <algorithm>
#include <string>

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {
namespace {

// Extension types 1 to 5 are supported by every client and never listed in capabilities.
bool default_extension(std::uint16_t type) { return type >= 1 && type <= 5; }

bool contains(const std::vector<std::uint16_t>& list, std::uint16_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

Result<void> refuse(const char* why) { return common::fail(std::string("MLS: invalid leaf node: ") + why); }

// Passes when the group has no required capabilities extension. Otherwise every listed type must
// be supported, either by default or by being listed in the leaf.
Result<void> check_required_capabilities(const LeafNode& leaf, const Extensions& extensions) {
  const Extension* required = find_extension(extensions, extension_required_capabilities);
  if (!required) return {};
  struct Required {
    std::vector<std::uint16_t> extensions, proposals, credentials;
  };
  auto parsed = decode(required->data, [](Reader& r) {
    // Braces evaluate their elements from left to right, so the lists are read in wire order. A
    // call with parentheses would not guarantee that.
    return Required{read_u16_list(r), read_u16_list(r), read_u16_list(r)};
  });
  if (!parsed) return refuse("the group's required capabilities are malformed");
  const auto& caps = leaf.capabilities;
  // Proposal types 1 to 7 count as supported without being listed, like the default extensions.
  // Credential types have no such defaults: each must appear in the leaf's list.
  const bool supported =
      std::all_of(parsed->extensions.begin(), parsed->extensions.end(),
                  [&](std::uint16_t t) { return default_extension(t) || contains(caps.extensions, t); }) &&
      std::all_of(parsed->proposals.begin(), parsed->proposals.end(),
                  [&](std::uint16_t t) { return (t >= 1 && t <= 7) || contains(caps.proposals, t); }) &&
      std::all_of(parsed->credentials.begin(), parsed->credentials.end(),
                  [&](std::uint16_t t) { return contains(caps.credentials, t); });
  return supported ? Result<void>{} : refuse("it lacks a capability the group requires");
}

Result<void> check_lifetime(const LeafNode& leaf, const LeafNodeCheck& check) {
  const Lifetime& lifetime = leaf.lifetime;
  // Must come before the span test, whose unsigned subtraction would wrap: a start of 100 and an
  // end of 50 would look like an enormous span.
  if (lifetime.not_after < lifetime.not_before) return refuse("its lifetime ends before it begins");
  if (check.max_lifetime_span && lifetime.not_after - lifetime.not_before > *check.max_lifetime_span) {
    return refuse(*check.max_lifetime_span == max_lifetime_span_seconds ? "its lifetime spans more than a year and a day"
                                                                        : "its lifetime spans more than the group allows");
  }
  const auto& now = check.now;
  // Both ends are inclusive, so a leaf is still accepted when now equals not_after.
  if (now && (*now < lifetime.not_before || *now > lifetime.not_after)) return refuse("it is outside its lifetime");
  return {};
}

Result<void> check_against_members(const LeafNode& leaf, const LeafNodeCheck& check) {
  const RatchetTree& tree = *check.tree;
  for (LeafIndex l = 0; l < tree.leaf_count(); ++l) {
    const LeafNode* member = tree.leaf(l);
    // Skips blank leaves and the leaf being replaced, so a member may keep its signature key. An
    // empty replaces equals no index, and then no member is skipped.
    if (!member || l == check.replaces) continue;
    // Support has to hold both ways: each member must accept the new leaf's credential type, and
    // the new leaf must accept each member's.
    if (!contains(member->capabilities.credentials, leaf.credential.type) ||
        !contains(leaf.capabilities.credentials, member->credential.type)) {
      return refuse("its credential type is not supported throughout the group");
    }
    if (member->signature_key == leaf.signature_key) return refuse("its signature key is already in the group");
  }
  // Covers parent nodes as well as leaves, since an encryption key must not appear twice anywhere
  // in the tree. Nodes without a key are passed over.
  for (NodeIndex n = 0; n < tree.node_count(); ++n) {
    if (check.replaces && n == node_of_leaf(*check.replaces)) continue;
    const Bytes* key = tree.encryption_key(n);
    if (key && *key == leaf.encryption_key) return refuse("its encryption key is already in the group");
  }
  // The scan above skips the replaced leaf, so a reused encryption key has to be caught here. With
  // in_tree set the test is left out, because a slot that already held this leaf would match
  // itself.
  if (check.replaces && !check.in_tree && check.source != LeafNodeSource::key_package) {
    const LeafNode* old = tree.leaf(*check.replaces);
    if (old && old->encryption_key == leaf.encryption_key) {
      return refuse(check.source == LeafNodeSource::update ? "an update keeps the old encryption key"
                                                           : "the committer's new leaf keeps its old encryption key");
    }
  }
  return {};
}

}  // namespace

Result<void> validate_leaf_node(const LeafNode& leaf, const LeafNodeCheck& check) {
  if (leaf.source != check.source) return refuse("it comes from the wrong source");
  if (!usable_encryption_key(leaf.encryption_key)) return refuse("its encryption key is not a usable X25519 key");
  // The group id and index must be the ones the leaf was signed with; they have no effect on a key
  // package leaf.
  if (!leaf.verify(check.group_id, check.leaf_index)) return refuse("its signature does not verify");
  const auto& caps = leaf.capabilities;
  if (!contains(caps.versions, protocol_version_mls10) || !contains(caps.cipher_suites, check.cipher_suite)) {
    return refuse("it does not support the group's version and cipher suite");
  }
  if (!contains(caps.credentials, leaf.credential.type)) return refuse("its capabilities omit its credential type");
  // The leaf must itself list every non-default extension it carries.
  for (const auto& e : leaf.extensions) {
    if (!default_extension(e.type) && !contains(caps.extensions, e.type)) {
      return refuse("it carries an extension its capabilities do not list");
    }
  }
  // Only key package leaves carry a lifetime on the wire, so there is nothing to check for the
  // other sources.
  if (leaf.source == LeafNodeSource::key_package) TIRNA_CHECK(check_lifetime(leaf, check));
  if (check.group_extensions) TIRNA_CHECK(check_group_support(leaf, *check.group_extensions));
  if (check.tree) return check_against_members(leaf, check);
  return {};
}

Result<void> check_group_support(const LeafNode& leaf, const Extensions& group_extensions) {
  for (const auto& e : group_extensions) {
    if (!default_extension(e.type) && !contains(leaf.capabilities.extensions, e.type)) {
      return refuse("it does not support an extension the group uses");
    }
  }
  return check_required_capabilities(leaf, group_extensions);
}

// Tests the members already in the tree against a set of group extensions. Blank leaves are
// skipped, and the error names the first member that falls short.
Result<void> check_members_support(const RatchetTree& tree, const Extensions& group_extensions) {
  for (LeafIndex l = 0; l < tree.leaf_count(); ++l) {
    const LeafNode* member = tree.leaf(l);
    if (!member) continue;
    if (auto supported = check_group_support(*member, group_extensions); !supported) {
      return common::fail("MLS: member " + std::to_string(l) + " cannot take the group's extensions: " +
                          supported.error().text());
    }
  }
  return {};
}

}  // namespace tirna::platform::mls

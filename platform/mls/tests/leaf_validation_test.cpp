/*
 * Validates leaf nodes against a one-member group, breaking one rule at a time and matching the
 * text of the refusal. A member is built with a conforming signed leaf, a case edits the leaf or
 * the check's parameters, and the leaf is signed again unless the signature is itself the subject.
 * The second test covers updates, where the leaf being replaced must not count as a conflict for
 * its signature key but its encryption key must not be reused.
 */
#include "tirna/platform/mls/leaf_validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::test_suite;

// Listed by members and required by the group, so dropping it from a leaf's capabilities breaks
// the group's requirement.
constexpr std::uint16_t custom_leaf_extension = 0x0a0a;

// A key pair with a leaf signed by it, valid from 100 to 200. The tag becomes the identity, and
// both keys are generated anew, so two members do not collide unless a case makes them.
struct Member {
  SignatureKeyPair signer = *generate_signature_key_pair();
  LeafNode leaf;

  explicit Member(std::uint8_t tag) {
    leaf.encryption_key = hpke::generate_key_pair()->public_key;
    leaf.signature_key = signer.public_key;
    leaf.credential.identity = Bytes{tag};
    // The lists are, in order, versions, cipher suites, extensions, proposals and credentials.
    leaf.capabilities = {{protocol_version_mls10}, {test_suite().id}, {custom_leaf_extension}, {}, {credential_basic}};
    leaf.lifetime = {100, 200};
    sign();
  }
  // Must follow any edit of the leaf, or the stale signature would be refused in place of the rule
  // under test.
  void sign() { ASSERT_TRUE(leaf.sign(signer.private_key, {}, 0)); }
};

// Encodes the required extensions, proposals and credentials in that order; the group asks for the
// custom extension and basic credentials.
Bytes required_capabilities() {
  Writer w;
  write_u16_list(w, {custom_leaf_extension});
  write_u16_list(w, {});
  write_u16_list(w, {credential_basic});
  return w.take();
}

TEST(LeafValidation, RefusesEachRuleBroken) {
  const Member alice(1);
  const RatchetTree tree(alice.leaf);
  const Extensions group{{extension_required_capabilities, required_capabilities()}};

  struct Case {
    const char* name;
    std::function<void(Member&, LeafNodeCheck&)> change;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"conforming", [](Member&, LeafNodeCheck&) {}, nullptr},
      {"default extension unlisted",
       [](Member& m, LeafNodeCheck&) {
         // Extensions defined by the protocol itself are taken as supported, so this one passes
         // without being listed in the capabilities.
         m.leaf.extensions = {{extension_application_id, Bytes{1}}};
         m.sign();
       },
       nullptr},
      {"expected an update", [](Member&, LeafNodeCheck& c) { c.source = LeafNodeSource::update; }, "wrong source"},
      {"forged", [](Member& m, LeafNodeCheck&) { m.leaf.signature[0] ^= 1; }, "signature does not verify"},
      {"other suite",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.capabilities.cipher_suites = {suite_aes128gcm};
         m.sign();
       },
       "cipher suite"},
      {"own credential type unlisted",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.capabilities.credentials = {credential_x509};
         m.sign();
       },
       "omit its credential type"},
      {"unlisted extension",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.extensions = {{0x0b0b, {}}};
         m.sign();
       },
       "extension its capabilities do not list"},
      {"encryption key of small order",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.encryption_key = Bytes(32, 0);
         m.sign();
       },
       "not a usable X25519 key"},
      {"the longest lifetime",
       [](Member& m, LeafNodeCheck&) {
         // The bound is inclusive: a span equal to the maximum passes, and the next case, one
         // second longer, fails.
         m.leaf.lifetime = {100, 100 + max_lifetime_span_seconds};
         m.sign();
       },
       nullptr},
      {"a longer lifetime",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.lifetime = {100, 101 + max_lifetime_span_seconds};
         m.sign();
       },
       "spans more than a year and a day"},
      {"a lifetime ending before it begins",
       [](Member& m, LeafNodeCheck& c) {
         m.leaf.lifetime = {200, 100};
         m.sign();
         // With the time still at 150, a lifetime of 200 to 100 would also fail the check against
         // the current time; without a time, just the order of its ends is tested.
         c.now.reset();
       },
       "ends before it begins"},
      {"expired", [](Member&, LeafNodeCheck& c) { c.now = 201; }, "lifetime"},
      {"not yet valid", [](Member&, LeafNodeCheck& c) { c.now = 99; }, "lifetime"},
      {"missing required capability",
       [](Member& m, LeafNodeCheck&) {
         // The leaf carries no extensions, so emptying the list breaks nothing but the group's
         // requirement.
         m.leaf.capabilities.extensions = {};
         m.sign();
       },
       "capability the group requires"},
      {"credential type unknown to the group",
       [](Member& m, LeafNodeCheck&) {
         m.leaf.credential = {credential_x509, {}, {Bytes{1}}};
         // Both types are listed so that the leaf supports its own credential and the required
         // basic one. Alice lists basic alone, which leaves the group without common support for
         // the new type.
         m.leaf.capabilities.credentials = {credential_basic, credential_x509};
         m.sign();
       },
       "not supported throughout the group"},
      {"signature key in use",
       [&](Member& m, LeafNodeCheck&) {
         // The signer is taken over with the public key, so the signature verifies and the
         // duplicate key is what gets refused.
         m.signer = alice.signer;
         m.leaf.signature_key = alice.signer.public_key;
         m.sign();
       },
       "signature key is already"},
      {"encryption key in use",
       [&](Member& m, LeafNodeCheck&) {
         m.leaf.encryption_key = alice.leaf.encryption_key;
         m.sign();
       },
       "encryption key is already"},
  };
  for (const auto& c : cases) {
    // A new member and check for each case, so edits do not carry over. The time 150 lies inside
    // the lifetime of 100 to 200.
    Member bob(2);
    LeafNodeCheck check;
    check.cipher_suite = test_suite().id;
    check.tree = &tree;
    check.group_extensions = &group;
    check.now = 150;
    c.change(bob, check);
    const auto result = validate_leaf_node(bob.leaf, check);
    if (!c.refusal) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result) << c.name;
      // Matching part of the text shows that the intended rule refused the leaf and not an earlier
      // one.
      EXPECT_NE(result.error().text().find(c.refusal), std::string::npos) << c.name << ": " << result.error().text();
    }
  }
}

TEST(LeafValidation, AnUpdateMustChangeItsEncryptionKey) {
  Member alice(1);
  RatchetTree tree(alice.leaf);
  const Bytes group_id{5};
  LeafNode update = alice.leaf;
  update.source = LeafNodeSource::update;
  // An update's signature covers the group id and leaf index, so both must agree with the check
  // below.
  ASSERT_TRUE(update.sign(alice.signer.private_key, group_id, 0));
  LeafNodeCheck check;
  check.source = LeafNodeSource::update;
  check.cipher_suite = test_suite().id;
  check.group_id = group_id;
  check.tree = &tree;
  // Names leaf 0 as the one being replaced: its signature key may stay, while its encryption key
  // must change.
  check.replaces = 0;
  const auto same_key = validate_leaf_node(update, check);
  ASSERT_FALSE(same_key);
  EXPECT_NE(same_key.error().text().find("old encryption key"), std::string::npos);

  update.encryption_key = hpke::generate_key_pair()->public_key;
  ASSERT_TRUE(update.sign(alice.signer.private_key, group_id, 0));
  EXPECT_TRUE(validate_leaf_node(update, check)) << "its own signature key is not a conflict";
  // The signature was made for leaf 0, so the same leaf presented at index 1 does not verify.
  check.leaf_index = 1;
  EXPECT_FALSE(validate_leaf_node(update, check)) << "the signature binds the leaf index";
}

}  // namespace
}  // namespace tirna::platform::mls

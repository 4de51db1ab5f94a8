// Pre-shared keys in commits and Welcomes: external ones from the caller's store, resumption ones
// from the group and from groups in storage, and the refusals when one is missing or differs.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::expect_error;
using testing::expect_same_epoch;
using testing::forge_welcome;
using testing::must;
using testing::restart;
using testing::staged;
using testing::test_suite;
using testing::welcome_of;

const Bytes psk_group{'p', 's', 'k'};

PreSharedKeyId resumption_psk(std::uint64_t epoch) {
  PreSharedKeyId id;
  id.type = PskType::resumption;
  id.psk_group_id = psk_group;
  id.psk_epoch = epoch;
  id.psk_nonce = Bytes(32, 5);
  return id;
}

// A and B in a group; A proposes an external PSK that B caches, then commits it while adding C.
struct ExternalPsk : ::testing::Test {
  Client a{"a@node"}, b{"b@node"}, c{"c@node"};
  const Bytes psk_id{'e', 'x', 't'};
  const PskStore store{{psk_id, SecretBytes(32, 9)}};
  Group group_a = must(Group::create(test_suite(), psk_group, a.leaf(), a.signer));
  CommitOutput first = must(group_a.commit({b.key_package()}, {}));
  Group group_b = must(Group::join(welcome_of(first), first.ratchet_tree, b.signer, b.storage));
  KeyPackage package_c = c.key_package();

  CommitOutput commit_with_psk() {
    PreSharedKeyId id;
    id.psk_id = psk_id;
    id.psk_nonce = Bytes(32, 1);
    EXPECT_TRUE(group_b.process(must(group_a.propose({PreSharedKey{id}}))));
    return must(group_a.commit({package_c}, {}, std::nullopt, store));
  }
};

TEST_F(ExternalPsk, CommitThatAddsAndInjectsItIsFollowedAndJoined) {
  auto out = commit_with_psk();
  ASSERT_TRUE(group_b.merge(staged(group_b.process(out.commit, store))));
  auto group_c = must(Group::join(welcome_of(out), out.ratchet_tree, c.signer, c.storage, store));
  expect_same_epoch({&group_a, &group_b, &group_c});
}

// Without the PSK the commit and the Welcome are refused, naming it, and nothing changes: the
// same messages go through once the PSK is at hand.
TEST_F(ExternalPsk, MissingOneIsNamedAndLeavesTheStateForARetry) {
  auto out = commit_with_psk();
  const auto epoch = group_b.epoch();
  auto refused = group_b.process(out.commit);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "the external PSK 657874 is not available");
  EXPECT_EQ(group_b.epoch(), epoch);
  ASSERT_TRUE(group_b.merge(staged(group_b.process(out.commit, store))));

  auto not_joined = Group::join(welcome_of(out), out.ratchet_tree, c.signer, c.storage);
  ASSERT_FALSE(not_joined);
  expect_error(not_joined.error(), "the external PSK 657874 is not available");
  auto group_c = must(Group::join(welcome_of(out), out.ratchet_tree, c.signer, c.storage, store));
  expect_same_epoch({&group_a, &group_b, &group_c});
}

// Another secret under the same id, or a Welcome that names the PSK with another nonce than the
// commit did, leads to another key schedule, which the confirmation tag and the GroupInfo's
// encryption give away.
TEST_F(ExternalPsk, AnotherSecretOrNonceIsRefused) {
  auto out = commit_with_psk();
  const PskStore other_secret{{psk_id, SecretBytes(32, 8)}};
  auto refused = group_b.process(out.commit, other_secret);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "confirmation tag does not verify");
  EXPECT_FALSE(Group::join(welcome_of(out), out.ratchet_tree, c.signer, c.storage, other_secret));

  const auto other_nonce = forge_welcome(welcome_of(out), package_c, c, a.signer, store,
                                         [](GroupInfo&, GroupSecrets& secrets) { secrets.psks[0].psk_nonce[0] ^= 1; });
  EXPECT_FALSE(Group::join(other_nonce, out.ratchet_tree, c.signer, c.storage, store));

  EXPECT_TRUE(group_b.process(out.commit, store)) << "the refusals changed nothing";
  EXPECT_TRUE(Group::join(welcome_of(out), out.ratchet_tree, c.signer, c.storage, store));
}

// Resumption PSKs reach back as far as the group's policy keeps them, also across a restart;
// under the default policy only those of the kept past epochs are at hand.
TEST(ResumptionPsk, OlderEpochsAsFarAsThePolicyKeepsThem) {
  Client a("a@node"), b("b@node");
  const GroupPolicy keep_six{HandshakeFraming::ciphertext, 6};
  auto group_a = must(Group::create(test_suite(), psk_group, a.leaf(), a.signer));
  group_a.set_policy(keep_six);
  auto first = must(group_a.commit({b.key_package()}, {}));
  auto group_b = must(Group::join(welcome_of(first), first.ratchet_tree, b.signer, b.storage));
  auto default_b = group_b;
  group_b.set_policy(keep_six);
  const auto old_epoch = group_a.epoch();
  for (int k = 0; k < 5; ++k) {
    auto out = must(group_a.commit({}, {}));
    for (Group* g : {&group_b, &default_b}) ASSERT_TRUE(g->merge(staged(g->process(out.commit))));
  }
  restart(b, {&group_b});
  EXPECT_EQ(group_b.policy(), keep_six);

  auto proposal = must(group_a.propose({PreSharedKey{resumption_psk(old_epoch)}}));
  auto out = must(group_a.commit({}, {}));
  for (Group* g : {&group_b, &default_b}) ASSERT_TRUE(g->process(proposal));
  auto refused = default_b.process(out.commit);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "the resumption PSK of group 70736b at epoch 1 is not available");
  ASSERT_TRUE(group_b.merge(staged(group_b.process(out.commit))));
  expect_same_epoch({&group_a, &group_b});
}

// A member removed and added again proves with a resumption PSK of an epoch it was in that it is
// the same one; the joiner finds the PSK in its saved copy of the old group.
TEST(ResumptionPsk, WelcomeTakesItFromAGroupInStorage) {
  Client a("a@node"), b("b@node");
  auto group_a = must(Group::create(test_suite(), psk_group, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package()}, {}));
  auto group_b = must(Group::join(welcome_of(first), first.ratchet_tree, b.signer, b.storage));
  const auto shared_epoch = group_a.epoch();
  ASSERT_TRUE(group_b.merge(staged(group_b.process(must(group_a.commit({}, {group_b.own_leaf()})).commit))));
  group_b.save(b.storage);

  must(group_a.propose({PreSharedKey{resumption_psk(shared_epoch)}}));
  auto again = must(group_a.commit({b.key_package()}, {}));
  Storage without_old_group = b.storage;
  StorageMap map = without_old_group.map();
  map.erase(storage_key(StorageKind::group, psk_group));
  without_old_group.replace(std::move(map));
  auto refused = Group::join(welcome_of(again), again.ratchet_tree, b.signer, without_old_group);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "the resumption PSK of group 70736b at epoch 1 is not available");

  auto rejoined = must(Group::join(welcome_of(again), again.ratchet_tree, b.signer, b.storage));
  expect_same_epoch({&group_a, &rejoined});
}

}  // namespace
}  // namespace tirna::platform::mls

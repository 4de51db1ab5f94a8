// Messages and joins a member must refuse, each against a fresh two-member group.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::must;
using testing::staged;
using testing::test_suite;

// Each fixture test starts from a fresh group in which A, at leaf 0, has added B, so both stand at
// epoch 1. The members build on each other in declaration order: A's commit needs B's key package,
// and B's join needs that commit's Welcome and tree. Tests match part of the error text, which
// ties a refusal to its cause.
struct TwoMembers : ::testing::Test {
  Client a{"a@node"}, b{"b@node"}, newcomer{"n@node"};
  Group group_a = must(Group::create(test_suite(), Bytes{'g'}, a.leaf(), a.signer));
  CommitOutput first = must(group_a.commit({b.key_package()}, {}));
  Group group_b = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b.signer, b.storage));

  // The newcomer commits itself into the group from A's GroupInfo. The message is returned
  // unwrapped so that a test can alter single fields before wrapping it again.
  PublicMessage external_commit() {
    auto joined = must(Group::join_external(must(group_a.group_info()), newcomer.leaf(), newcomer.signer));
    return std::get<PublicMessage>(joined.commit.body);
  }
  // A failed ASSERT leaves this helper only; the calling test runs on.
  void expect_refused(const MlsMessage& message, const std::string& why) {
    const auto result = group_b.process(message);
    ASSERT_FALSE(result) << why;
    EXPECT_NE(result.error().text().find(why), std::string::npos) << result.error().text();
  }
};

TEST_F(TwoMembers, ExternalCommitVerifiesButNotWhenTampered) {
  auto commit = external_commit();
  // The commit is staged but not merged, so B stays at epoch 1 and the tampered copies below meet
  // the same state.
  EXPECT_TRUE(staged(group_b.process(wrap_message(commit))).added.size() == 1);

  auto bad_signature = commit;
  bad_signature.auth.signature[0] ^= 1;
  expect_refused(wrap_message(bad_signature), "signature does not verify");

  // The signature does not cover the confirmation tag, so this copy passes the signature check and
  // fails at the tag.
  auto bad_tag = commit;
  (*bad_tag.auth.confirmation_tag)[0] ^= 1;
  expect_refused(wrap_message(bad_tag), "confirmation tag does not verify");

  // The changed epoch would break the signature too; the expected text shows that the epoch is
  // checked first.
  auto wrong_epoch = commit;
  wrong_epoch.content.epoch += 1;
  expect_refused(wrap_message(wrong_epoch), "another epoch");
}

TEST_F(TwoMembers, PlaintextFromMembersIsRefused) {
  // Nothing here is signed, so the expected text also shows that the framing is refused before the
  // signature is checked.
  PublicMessage application;
  application.content.group_id = group_a.group_id();
  application.content.epoch = group_a.epoch();
  application.content.sender = {SenderType::member, 0};
  application.content.content = Bytes{'h', 'i'};
  application.membership_tag = Bytes(32, 0);
  expect_refused(wrap_message(application), "only external commits");

  auto member_commit = external_commit();
  member_commit.content.sender = {SenderType::member, 0};
  member_commit.membership_tag = Bytes(32, 0);
  expect_refused(wrap_message(member_commit), "only external commits");
}

TEST_F(TwoMembers, CommitOfAPastEpochIsRefused) {
  auto second = must(group_a.commit({newcomer.key_package()}, {}));
  ASSERT_TRUE(group_b.merge(staged(group_b.process(second.commit))));
  // B now stands at epoch 2, while this message is still framed for epoch 1.
  expect_refused(second.commit, "another epoch");
}

TEST_F(TwoMembers, WelcomeWithAnotherTreeIsRefused) {
  auto second = must(group_a.commit({newcomer.key_package()}, {}));
  auto joined =
      Group::join(std::get<Welcome>(second.welcome->body), first.ratchet_tree, newcomer.signer, newcomer.storage);
  ASSERT_FALSE(joined);
  EXPECT_NE(joined.error().text().find("ratchet tree does not match"), std::string::npos) << joined.error().text();
}

TEST_F(TwoMembers, KeyPackageOfAnotherSuiteIsRefused) {
  const auto epoch = group_a.epoch();
  auto result = group_a.commit({newcomer.key_package(suite_aes128gcm)}, {});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text().find("another cipher suite"), std::string::npos) << result.error().text();
  EXPECT_EQ(group_a.epoch(), epoch) << "a refused commit leaves the group as it was";
}

// Late application messages decrypt for 3 past epochs and no longer.
TEST_F(TwoMembers, ApplicationMessagesOfThreePastEpochsOnly) {
  std::vector<MlsMessage> sent;
  // Message k is encrypted at epoch k + 1, before the commit that moves A on. After four rounds B
  // is at epoch 5 and holds 2, 3 and 4, so sent[0] from epoch 1 is refused and the other three
  // open.
  for (int k = 0; k < 4; ++k) {
    sent.push_back(must(group_a.encrypt(Bytes{static_cast<std::uint8_t>(k)})));
    ASSERT_TRUE(group_b.merge(staged(group_b.process(must(group_a.commit({}, {})).commit))));
  }
  expect_refused(sent[0], "epoch this member does not hold");
  for (std::size_t k = 1; k < sent.size(); ++k) {
    auto got = group_b.process(sent[k]);
    ASSERT_TRUE(got) << k << ": " << got.error().text();
    EXPECT_EQ(std::get<ApplicationMessage>(*got).data, Bytes{static_cast<std::uint8_t>(k)});
  }
}

// A sender whose leaf holds another credential type is refused rather than passed on without an
// identity.
TEST(GroupSender, NonBasicCredentialIsRefused) {
  Client a("a@node"), b("b@node");
  a.credential = Credential{credential_x509, {}, {Bytes{1, 2, 3}}};
  auto leaf = a.leaf();
  leaf.capabilities.credentials.push_back(credential_x509);
  auto group_a = must(Group::create(test_suite(), Bytes{'x'}, leaf, a.signer));

  auto package = b.key_package();
  package.leaf_node.capabilities.credentials.push_back(credential_x509);
  // The package signature covers the leaf, so the leaf is signed first.
  ASSERT_TRUE(package.leaf_node.sign(b.signer.private_key, {}, 0));
  ASSERT_TRUE(package.sign(b.signer.private_key));
  // The edit changed the package's reference, so it is stored under the new one for the join to
  // find.
  b.storage.put_key_package(package.ref(test_suite()), package.encode());
  auto added = must(group_a.commit({package}, {}));
  auto group_b = must(Group::join(std::get<Welcome>(added.welcome->body), added.ratchet_tree, b.signer, b.storage));

  auto refused = group_b.process(must(group_a.encrypt(Bytes{'h'})));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("no basic credential"), std::string::npos) << refused.error().text();
  EXPECT_TRUE(group_a.process(must(group_b.encrypt(Bytes{'h'})))) << "the basic member's messages still pass";
}

}  // namespace
}  // namespace tirna::platform::mls

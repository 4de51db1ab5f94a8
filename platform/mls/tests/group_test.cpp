#include "tirna/platform/mls/group.hpp"

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::expect_same_epoch;
using testing::must;
using testing::plain;
using testing::restart;
using testing::staged;
using testing::test_suite;

const Bytes group_id{'g', '1'};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Group, ThreeClientsThroughAddsMessagesRemovalAndExternalJoin) {
  Client a("a@node"), b("b@node"), c("c@node"), c_new("c@node");

  auto group_a = must(Group::create(test_suite(), group_id, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package()}, {}));
  ASSERT_TRUE(first.welcome);
  auto group_b = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b.signer, b.storage));
  EXPECT_EQ(group_b.own_leaf(), 1u);
  expect_same_epoch({&group_a, &group_b});
  EXPECT_TRUE(b.storage.map().size() == 1) << "only the signer is left once the key package is used";
  restart(a, {&group_a});
  restart(b, {&group_b});

  // A adds C; B stages the commit, sees the new leaf and merges it.
  auto second = must(group_a.commit({c.key_package()}, {}));
  auto at_b = staged(group_b.process(second.commit));
  EXPECT_EQ(at_b.added, std::vector<LeafIndex>{2});
  ASSERT_TRUE(group_b.merge(std::move(at_b)));
  auto group_c = must(Group::join(std::get<Welcome>(second.welcome->body), second.ratchet_tree, c.signer, c.storage));
  expect_same_epoch({&group_a, &group_b, &group_c});
  EXPECT_EQ(group_c.members().size(), 3u);

  auto hello = must(group_b.encrypt(text("hello"), text("aad")));
  auto late = must(group_b.encrypt(text("late")));
  for (Group* reader : {&group_a, &group_c}) {
    auto got = std::get<ApplicationMessage>(must(reader->process(hello)));
    EXPECT_EQ(got.sender, 1u);
    EXPECT_EQ(got.sender_identity, text("b@node"));
    EXPECT_EQ(got.data, text("hello"));
    EXPECT_EQ(got.authenticated_data, text("aad"));
  }
  EXPECT_FALSE(group_a.process(hello)) << "a message decrypts once";
  restart(a, {&group_a});
  restart(b, {&group_b});
  restart(c, {&group_c});

  // B removes A; A learns it is out, C follows.
  auto removal = must(group_b.commit({}, {0}));
  EXPECT_FALSE(removal.welcome);
  auto at_a = staged(group_a.process(removal.commit));
  EXPECT_TRUE(at_a.removes_self);
  ASSERT_TRUE(group_a.merge(std::move(at_a)));
  EXPECT_FALSE(group_a.active());
  EXPECT_FALSE(group_a.encrypt(text("x")));
  auto at_c = staged(group_c.process(removal.commit));
  EXPECT_EQ(at_c.removed, std::vector<LeafIndex>{0});
  ASSERT_TRUE(group_c.merge(std::move(at_c)));
  expect_same_epoch({&group_b, &group_c});

  // A fresh device of C joins by external commit from C's GroupInfo.
  auto joined = must(Group::join_external(must(group_c.group_info()), c_new.leaf(), c_new.signer));
  ASSERT_TRUE(std::holds_alternative<PublicMessage>(joined.commit.body));
  for (Group* member : {&group_b, &group_c}) {
    auto s = staged(member->process(joined.commit));
    EXPECT_EQ(s.added, std::vector<LeafIndex>{joined.group.own_leaf()});
    ASSERT_TRUE(member->merge(std::move(s)));
  }
  expect_same_epoch({&group_b, &group_c, &joined.group});
  restart(c_new, {&joined.group});
  restart(c, {&group_c});

  // The message B sent two epochs ago still decrypts at C.
  auto got = std::get<ApplicationMessage>(must(group_c.process(late)));
  EXPECT_EQ(got.data, text("late"));
  EXPECT_EQ(got.epoch, 2u);

  auto after = must(joined.group.encrypt(text("from the new device")));
  EXPECT_EQ(std::get<ApplicationMessage>(must(group_b.process(after))).sender_identity, text("c@node"));
  EXPECT_EQ(plain(must(group_b.export_secret("label", text("ctx"), 32))),
            plain(must(joined.group.export_secret("label", text("ctx"), 32))));
}

// Standalone proposals of several kinds, cached by every member and committed by reference by
// another; B decrypts that commit's path with the key of its own committed Update. A member that
// missed a proposal cannot follow the commit.
// A member whose group state fell behind joins again by external commit in place of its own old
// leaf: the others see it removed and added back in one commit, and everyone is in step again.
TEST(Group, AMemberLeftBehindTakesItsOwnLeafBackByExternalCommit) {
  Client a("a@node"), b("b@node"), c("c@node");
  auto group_a = must(Group::create(test_suite(), group_id, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package(), c.key_package()}, {}));
  auto group_b = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b.signer, b.storage));
  auto group_c = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, c.signer, c.storage));
  // A and C move on; B never reads the commit.
  auto missed = must(group_a.commit({}, {}));
  ASSERT_TRUE(group_c.merge(staged(group_c.process(missed.commit))));

  auto rejoined = must(Group::join_external(must(group_a.group_info()), b.leaf(), b.signer, {}, {}, group_b.own_leaf()));
  for (Group* member : {&group_a, &group_c}) {
    auto s = staged(member->process(rejoined.commit));
    EXPECT_EQ(s.removed, std::vector<LeafIndex>{1});
    EXPECT_EQ(s.added, std::vector<LeafIndex>{1});
    ASSERT_TRUE(member->merge(std::move(s)));
  }
  EXPECT_EQ(rejoined.group.own_leaf(), 1u);
  EXPECT_EQ(rejoined.group.members().size(), 3u);
  expect_same_epoch({&group_a, &group_c, &rejoined.group});
  auto hello = must(rejoined.group.encrypt(text("back in step")));
  EXPECT_EQ(std::get<ApplicationMessage>(must(group_c.process(hello))).data, text("back in step"));

  EXPECT_FALSE(Group::join_external(must(group_a.group_info()), b.leaf(), b.signer, {}, {}, 3))
      << "a blank leaf cannot be replaced";
}

// A member tells its own messages from the sender data alone, in the current epoch and in kept
// past ones, and spends nothing doing so: another member's message still decrypts afterwards.
TEST(Group, TellsItsOwnMessagesBySenderDataAlone) {
  Client a("a@node"), b("b@node"), b_second("b@node"), c("c@node");
  auto group_a = must(Group::create(test_suite(), group_id, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package(), b_second.key_package()}, {}));
  auto group_b = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b.signer, b.storage));
  auto group_b2 =
      must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b_second.signer, b_second.storage));

  const auto own_message = must(group_a.encrypt(text("a's")));
  const auto from_b = must(group_b.encrypt(text("b's")));
  const auto own_commit = must(group_a.commit({c.key_package()}, {}));
  EXPECT_TRUE(group_a.sent_by_self(own_message)) << "a message of the past epoch";
  EXPECT_TRUE(group_a.sent_by_self(own_commit.commit));
  EXPECT_FALSE(group_a.sent_by_self(from_b));
  // The same user's other device is another sender.
  EXPECT_FALSE(group_b2.sent_by_self(from_b));
  EXPECT_TRUE(group_b.sent_by_self(from_b));
  EXPECT_EQ(std::get<ApplicationMessage>(must(group_a.process(from_b))).data, text("b's"));
  // A message of another group, or of an epoch the member does not hold, is not its own.
  auto other = must(Group::create(test_suite(), Bytes{'g', '2'}, a.leaf(), a.signer));
  EXPECT_FALSE(other.sent_by_self(own_message));
  EXPECT_FALSE(group_b.sent_by_self(must(group_a.encrypt(text("next epoch")))));
}

TEST(Group, CommitsProposalsByReference) {
  Client a("a@node"), b("b@node"), c("c@node"), d("d@node");
  auto group_a = must(Group::create(test_suite(), group_id, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package(), c.key_package()}, {}));
  auto group_b = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, b.signer, b.storage));
  auto group_c = must(Group::join(std::get<Welcome>(first.welcome->body), first.ratchet_tree, c.signer, c.storage));

  PreSharedKeyId resumption;
  resumption.type = PskType::resumption;
  resumption.psk_group_id = group_id;
  resumption.psk_epoch = group_a.epoch();
  resumption.psk_nonce = Bytes(32, 7);
  auto psk = must(group_b.propose({PreSharedKey{resumption}}));
  auto extensions = must(group_b.propose({GroupContextExtensions{{{extension_application_id, text("app")}}}}));
  for (const auto* proposal : {&psk, &extensions}) {
    EXPECT_TRUE(std::holds_alternative<CachedProposal>(must(group_a.process(*proposal))));
    EXPECT_TRUE(std::holds_alternative<CachedProposal>(must(group_c.process(*proposal))));
  }
  auto update = must(group_b.propose_update());
  const Bytes old_key = group_a.tree().leaf(1)->encryption_key;
  ASSERT_TRUE(group_a.process(update));
  ASSERT_TRUE(group_c.process(update));
  restart(b, {&group_b});
  auto commit = must(group_a.commit({}, {}));
  for (Group* member : {&group_b, &group_c}) ASSERT_TRUE(member->merge(staged(member->process(commit.commit))));
  expect_same_epoch({&group_a, &group_b, &group_c});
  EXPECT_EQ(group_c.group_info()->group_context.extensions.size(), 1u);
  EXPECT_NE(group_a.tree().leaf(1)->encryption_key, old_key) << "B's leaf carries its proposed key";

  auto add = must(group_b.propose({Add{d.key_package()}}));
  auto remove = must(group_c.propose({Remove{0}}));
  ASSERT_TRUE(group_b.process(remove));
  ASSERT_TRUE(group_c.process(add));
  EXPECT_TRUE(group_a.process(add)) << "A is told of D but not of its own removal";
  // C commits, so the tree D receives still holds B's leaf from its Update.
  auto by_c = must(group_c.commit({}, {}));
  ASSERT_TRUE(by_c.welcome);
  auto at_a = group_a.process(by_c.commit);
  ASSERT_FALSE(at_a);
  EXPECT_NE(at_a.error().text().find("unknown proposal"), std::string::npos) << at_a.error().text();
  auto at_b = staged(group_b.process(by_c.commit));
  EXPECT_EQ(at_b.added, std::vector<LeafIndex>{0});
  EXPECT_EQ(at_b.removed, std::vector<LeafIndex>{0});
  ASSERT_TRUE(group_b.merge(std::move(at_b)));
  ASSERT_EQ(group_b.tree().leaf(1)->source, LeafNodeSource::update);
  auto group_d = must(Group::join(std::get<Welcome>(by_c.welcome->body), by_c.ratchet_tree, d.signer, d.storage));
  EXPECT_EQ(group_d.own_leaf(), 0u) << "D takes the leaf A left";
  expect_same_epoch({&group_b, &group_c, &group_d});
}

// A group saved before the state held a policy loads with the default one, and is saved in the
// current format from then on.
TEST(GroupState, EarlierFormatStillLoads) {
  Storage storage(must(decode_storage_map(testing::vector_bytes("group-state-format-1.bin"))));
  auto group = must(Group::load(storage, text("fuzz")));
  EXPECT_EQ(group.own_leaf(), 1u);
  EXPECT_TRUE(group.active());
  // A state of before the policy had its lifetime maximum was made with this client's.
  EXPECT_EQ(group.policy(), GroupPolicy{});
  EXPECT_EQ(group.policy().max_lifetime_span, max_lifetime_span_seconds);
  EXPECT_TRUE(group.encrypt(text("still sends")));
  group.save(storage);
  EXPECT_EQ((*storage.group(group.group_id()))[0], 3) << "the current format";
  EXPECT_EQ(must(Group::load(storage, group.group_id())).epoch(), group.epoch());
}

}  // namespace
}  // namespace tirna::platform::mls

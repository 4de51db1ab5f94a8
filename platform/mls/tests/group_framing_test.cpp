// Groups whose proposals and commits travel as PublicMessages: members' handshakes, proposals from
// an external sender and from a device adding itself, and the refusals of hostile ones.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "tirna/platform/mls/external_sender.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/message_protection.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::expect_error;
using testing::expect_same_epoch;
using testing::must;
using testing::staged;
using testing::test_suite;
using testing::welcome_of;

// Policy under which a group sends and takes member handshakes as PublicMessages. A group with the
// default policy `{}` refuses the same messages, which the tests check on copies named `strict`.
const GroupPolicy plaintext{HandshakeFraming::plaintext, 0};

// A proposal signed by `signer` as a party outside the group sends it.
MlsMessage outside_proposal(const Group& group, Sender sender, Proposal proposal, const SignatureKeyPair& signer) {
  PublicMessage m;
  // Group id and epoch are read when the message is built, so it has to be processed before the
  // receivers move on to another epoch.
  m.content.group_id = group.group_id();
  m.content.epoch = group.epoch();
  m.content.sender = sender;
  m.content.content = std::move(proposal);
  // The context argument is empty because MLS puts the group context under the signature only for
  // members and joiners by external commit. For the same reason no membership tag is set: only
  // members hold the key for it.
  m.auth.signature = must(sign_framed_content(WireFormat::public_message, m.content, {}, signer.private_key));
  return wrap_message(std::move(m));
}

// Two members, A at leaf 0 and B at leaf 1, both in epoch 1 when a test begins. D has storage and
// keys but is in no group yet.
struct PlaintextGroup : ::testing::Test {
  PlaintextGroup() {
    group_a.set_policy(plaintext);
    group_b.set_policy(plaintext);
  }

  // Makes `outsider` the group's one external sender.
  void name_external_sender() {
    // The list has this single entry, so sender index 0 means `outsider` and index 1 means nobody.
    const ExternalSender sender{outsider.public_key, Credential{credential_basic, {'o'}, {}}};
    // B has to process the proposal before the commit, since the empty `commit({}, {})` takes up
    // what A already holds. A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(group_b.process(must(
        group_a.propose({GroupContextExtensions{{{extension_external_senders, encode_external_senders({sender})}}}}))));
    ASSERT_TRUE(group_b.merge(staged(group_b.process(must(group_a.commit({}, {})).commit))));
  }

  Client a{"a@node"}, b{"b@node"}, d{"d@node"};
  SignatureKeyPair outsider = *generate_signature_key_pair();
  // Members are initialised in declaration order: `group_a` needs `a`, `first` needs `group_a` and
  // `b`, and `group_b` needs `first`. Moving one of them breaks the set-up.
  Group group_a = must(Group::create(test_suite(), Bytes{'f'}, a.leaf(), a.signer));
  CommitOutput first = must(group_a.commit({b.key_package()}, {}));
  Group group_b = must(Group::join(welcome_of(first), first.ratchet_tree, b.signer, b.storage));
};

TEST_F(PlaintextGroup, CommitsTravelInTheClearAndOnlySuchAGroupTakesThem) {
  // `commit` takes the committer to the new epoch at once, with no merge, while B stays behind
  // until it merges.
  auto out = must(group_a.commit({d.key_package()}, {}));
  ASSERT_TRUE(std::holds_alternative<PublicMessage>(out.commit.body));

  // A copy, so that `group_b` keeps its policy and can still take the commit below.
  auto strict = group_b;
  strict.set_policy({});
  auto refused = strict.process(out.commit);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "only external commits");

  // Only the tag is altered and the signature stays good, so the refusal can come from nothing but
  // the membership tag.
  auto forged_tag = std::get<PublicMessage>(out.commit.body);
  (*forged_tag.membership_tag)[0] ^= 1;
  refused = group_b.process(wrap_message(forged_tag));
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "membership tag does not verify");

  // The genuine commit still goes through after the forged one was refused in the same group.
  ASSERT_TRUE(group_b.merge(staged(group_b.process(out.commit))));
  auto group_d = must(Group::join(welcome_of(out), out.ratchet_tree, d.signer, d.storage));
  expect_same_epoch({&group_a, &group_b, &group_d});
}

TEST_F(PlaintextGroup, TheExternalSenderAndANewMemberProposeAdds) {
  name_external_sender();
  Client e("e@node");
  const auto by_outsider = outside_proposal(group_a, {SenderType::external, 0}, {Add{d.key_package()}}, outsider);
  // The newcomer signs with the key of the leaf in the package it proposes, as no sender list
  // names it.
  const auto by_newcomer =
      outside_proposal(group_a, {SenderType::new_member_proposal, 0}, {Add{e.key_package()}}, e.signer);
  for (const auto* proposal : {&by_outsider, &by_newcomer}) {
    // Both groups need both proposals: A to commit them, B to resolve what the commit refers to.
    for (Group* g : {&group_a, &group_b}) {
      auto cached = g->process(*proposal);
      ASSERT_TRUE(cached) << cached.error().text();
    }
  }
  auto out = must(group_a.commit({}, {}));
  auto at_b = staged(group_b.process(out.commit));
  // Read before the merge, which moves `at_b` away.
  EXPECT_EQ(at_b.added.size(), 2u);
  ASSERT_TRUE(group_b.merge(std::move(at_b)));
  auto group_d = must(Group::join(welcome_of(out), out.ratchet_tree, d.signer, d.storage));
  auto group_e = must(Group::join(welcome_of(out), out.ratchet_tree, e.signer, e.storage));
  expect_same_epoch({&group_a, &group_b, &group_d, &group_e});
}

// Well-signed proposals from outside that the group must not take.
TEST_F(PlaintextGroup, HostileProposalsFromOutsideAreRefused) {
  name_external_sender();
  const auto stranger = *generate_signature_key_pair();
  PreSharedKeyId short_nonce;
  short_nonce.psk_id = {'x'};
  // 16 bytes, where the nonce must be as long as the suite's hash output, 32 bytes.
  short_nonce.psk_nonce = Bytes(16, 1);
  PreSharedKeyId branch;
  branch.type = PskType::resumption;
  branch.usage = ResumptionPskUsage::branch;
  branch.psk_group_id = group_a.group_id();
  branch.psk_epoch = group_a.epoch();
  // The nonce has the right length and the PSK names the current group and epoch, which leaves the
  // branch usage as the reason to refuse.
  branch.psk_nonce = Bytes(32, 1);
  const auto package = d.key_package();
  const struct {
    const char* name;
    Sender sender;
    Proposal proposal;
    const SignatureKeyPair& signer;
    const char* refusal;
  } cases[] = {
      {"an Update", {SenderType::external, 0}, {Update{package.leaf_node}}, outsider, "only members may send"},
      {"an unknown sender", {SenderType::external, 1}, {Remove{1}}, outsider, "external sender is unknown"},
      {"another signer", {SenderType::external, 0}, {Remove{1}}, stranger, "signature does not verify"},
      {"a short PSK nonce", {SenderType::external, 0}, {PreSharedKey{short_nonce}}, outsider, "is not 32 bytes long"},
      {"a branch PSK",
       {SenderType::external, 0},
       {PreSharedKey{branch}},
       outsider,
       "may not name the resumption PSK for branching"},
      {"a newcomer's Remove",
       {SenderType::new_member_proposal, 0},
       {Remove{1}},
       outsider,
       "may only propose to add itself"},
      {"a newcomer's Add signed by another",
       {SenderType::new_member_proposal, 0},
       {Add{package}},
       stranger,
       "signature does not verify"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case goes to `group_b` itself, so a refusal that changed its epoch would make the
    // following cases fail with another error.
    auto refused = group_b.process(outside_proposal(group_a, k.sender, k.proposal, k.signer));
    ASSERT_FALSE(refused);
    expect_error(refused.error(), k.refusal);
  }
  auto strict = group_b;
  strict.set_policy({});
  // The right index and the right signer, unlike the two refused Removes by an external sender
  // above, so here the policy alone decides.
  auto refused = strict.process(outside_proposal(group_a, {SenderType::external, 0}, {Remove{1}}, outsider));
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "only external commits");
}

// A ReInit is committed only when nothing else is to be; once merged, the group is read but no
// longer sent in, also after a restart.
TEST(GroupReInit, ACommittedReInitClosesTheGroupForSending) {
  Client a("a@node"), b("b@node"), c("c@node"), d("d@node");
  auto group_a = must(Group::create(test_suite(), Bytes{'r'}, a.leaf(), a.signer));
  auto first = must(group_a.commit({b.key_package(), c.key_package()}, {}));
  auto group_b = must(Group::join(welcome_of(first), first.ratchet_tree, b.signer, b.storage));
  auto group_c = must(Group::join(welcome_of(first), first.ratchet_tree, c.signer, c.storage));
  const ReInit reinit{Bytes{'r', '2'}, protocol_version_mls10, suite_chacha20poly1305, {}};

  // B keeps its own proposal and A caches it, so both hold the ReInit when A commits.
  ASSERT_TRUE(group_a.process(must(group_b.propose({reinit}))));
  const auto add = must(group_c.propose({Add{d.key_package()}}));
  for (Group* g : {&group_a, &group_b}) ASSERT_TRUE(g->process(add));
  // A now holds a ReInit and an Add. MLS allows a ReInit only alone in a commit, so the Add goes
  // first and the group moves from epoch 1 to 2. C never processes this commit and takes no
  // further part.
  auto with_add = must(group_a.commit({}, {}));
  EXPECT_TRUE(with_add.welcome) << "the Add goes in";
  EXPECT_FALSE(group_a.reinitialising()) << "the ReInit waits";
  ASSERT_TRUE(group_b.merge(staged(group_b.process(with_add.commit))));

  // Proposals are bound to their epoch, so the ReInit left over from epoch 1 has to be proposed
  // again in epoch 2.
  ASSERT_TRUE(group_a.process(must(group_b.propose({reinit}))));
  // Encrypted in epoch 2, before A's commit leads to epoch 3, so that A later reads it as a
  // message of a past epoch.
  const auto late = must(group_b.encrypt(Bytes{'l'}));
  auto out = must(group_a.commit({}, {}));
  EXPECT_TRUE(group_a.reinitialising());
  auto at_b = staged(group_b.process(out.commit));
  ASSERT_TRUE(at_b.reinit);
  EXPECT_EQ(*at_b.reinit, reinit);
  ASSERT_TRUE(group_b.merge(std::move(at_b)));
  // Saving and loading shows that the closed state is part of what is stored, not only of the
  // object in memory.
  testing::restart(b, {&group_b});
  EXPECT_TRUE(group_b.reinitialising());
  // Unlike a removed member, whose group turns inactive, B remains a member of the closed group.
  EXPECT_TRUE(group_b.active());
  auto refused = group_b.encrypt(Bytes{'x'});
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "closed by a ReInit");
  EXPECT_FALSE(group_b.commit({}, {}));
  EXPECT_TRUE(group_a.process(late)) << "messages of earlier epochs are still read";
  expect_same_epoch({&group_a, &group_b});
}

}  // namespace
}  // namespace tirna::platform::mls

// Messages a hostile member sends to hurt a third one, and proposals that would block later
// commits: refused without a trace, or left out of the commit.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "hostile_member.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::expect_refused;
using testing::GroupOf;
using testing::HostileMember;
using testing::must;
using testing::plain;
using testing::Snapshot;
using testing::staged;

// Any member can derive C's ratchets and encrypt in C's name, though not sign as C. Such a message,
// however far ahead, leaves C's ratchet where it was: C's messages in flight still open, the one of
// the same generation included.
TEST(HostileSender, MessagesInAnotherMembersNameMoveNoRatchet) {
  GroupOf g({"a@node", "b@node", "c@node"});
  HostileMember b(g.groups[1], g.clients[1].signer);
  const LeafIndex c = 2;
  const struct {
    const char* name;
    bool handshake;
    std::uint32_t generation;
  } cases[] = {
      {"an application message far ahead", false, max_forward_distance},
      {"an application message of the next generation", false, 0},
      {"a proposal far ahead", true, 50},
      {"a proposal of the next generation", true, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Group sender = g.groups[c], receiver = g.groups[0];
    std::vector<MlsMessage> in_flight;
    for (int i = 0; i < 2; ++i) {
      in_flight.push_back(k.handshake ? must(sender.propose({GroupContextExtensions{}}))
                                      : must(sender.encrypt(Bytes{static_cast<std::uint8_t>(i)})));
    }
    const FramedContent::Body body = k.handshake ? FramedContent::Body{Proposal{GroupContextExtensions{}}} : Bytes{'x'};
    expect_refused(receiver.process(b.in_name_of(c, k.generation, body)), "signature does not verify");
    for (const auto& message : in_flight) {
      auto got = receiver.process(message);
      ASSERT_TRUE(got) << got.error().text();
    }
  }
}

// A proposal that no commit could carry is refused when it arrives, and its sender cannot make one.
TEST(HostileSender, ProposalsThatCannotBeCommittedAreRefusedWhenCached) {
  GroupOf g({"a@node", "b@node", "c@node"});
  HostileMember b(g.groups[1], g.clients[1].signer);
  LeafNode same_key = *g.groups[1].tree().leaf(1);
  same_key.source = LeafNodeSource::update;
  ASSERT_TRUE(same_key.sign(g.clients[1].signer.private_key, g.groups[1].group_id(), 1));
  Client d("d@node");
  auto expired = d.key_package();
  expired.leaf_node.lifetime = {0, ~std::uint64_t{0}};
  ASSERT_TRUE(expired.leaf_node.sign(d.signer.private_key, {}, 0));
  ASSERT_TRUE(expired.sign(d.signer.private_key));
  const struct {
    const char* name;
    Proposal proposal;
    const char* refusal;
  } cases[] = {
      {"a Remove of a blank leaf", {Remove{3}}, "holds no member"},
      {"a Remove that would wrap around", {Remove{0x8000'0001}}, "holds no member"},
      {"an Update keeping its key", {Update{same_key}}, "keeps the old encryption key"},
      {"an Add of a key package without end", {Add{expired}}, "spans more than a year and a day"},
      {"a ReInit to an older version", {ReInit{Bytes{'r'}, 0, suite_chacha20poly1305, {}}}, "older protocol version"},
      {"an ExternalInit", {ExternalInit{Bytes(32, 1)}}, "external commit only"},
  };
  Group receiver = g.groups[0];
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Snapshot before(receiver);
    expect_refused(receiver.process(b.proposal(k.proposal)), k.refusal);
    EXPECT_TRUE(Snapshot(receiver) == before);
    if (!std::holds_alternative<Update>(k.proposal.body) && !std::holds_alternative<ExternalInit>(k.proposal.body)) {
      expect_refused(Group(g.groups[1]).propose(k.proposal), k.refusal);
    }
  }
  auto commit = must(receiver.commit({}, {}));
  EXPECT_TRUE(g.groups[1].process(commit.commit)) << "the refused proposals block no commit";
}

// Cached proposals that cannot go into this member's commit are left out of it: a Remove of the
// committer, a second Remove of one leaf, an Update of a leaf being removed, a PSK it does not hold.
TEST(HostileSender, ACommitLeavesOutCachedProposalsThatCannotGoIn) {
  GroupOf g({"a@node", "b@node", "c@node", "d@node"});
  PreSharedKeyId unknown;
  unknown.psk_id = {'n', 'o', 'p', 'e'};
  unknown.psk_nonce = Bytes(32, 3);
  const std::vector<std::pair<std::size_t, MlsMessage>> proposals{
      {1, must(g.groups[1].propose({Remove{0}}))},      {2, must(g.groups[2].propose_update())},
      {1, must(g.groups[1].propose({Remove{2}}))},      {3, must(g.groups[3].propose({Remove{2}}))},
      {1, must(g.groups[1].propose({PreSharedKey{unknown}}))},
  };
  for (const auto& [from, message] : proposals) {
    for (std::size_t member : {0, 1, 3}) {
      if (member == from) continue;
      ASSERT_TRUE(g.groups[member].process(message));
    }
  }
  Group& a = g.groups[0];
  auto out = must(a.commit({}, {}));
  for (Group* member : {&g.groups[1], &g.groups[3]}) {
    auto commit = staged(member->process(out.commit));
    EXPECT_EQ(commit.removed, std::vector<LeafIndex>{2});
    ASSERT_TRUE(member->merge(std::move(commit)));
    EXPECT_EQ(plain(member->epoch_authenticator()), plain(a.epoch_authenticator()));
  }
}

}  // namespace
}  // namespace tirna::platform::mls

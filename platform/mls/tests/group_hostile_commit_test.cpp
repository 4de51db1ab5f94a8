// Commits that a hostile member or newcomer makes well formed and well signed, with a confirmation
// tag that matches what a careless receiver would compute: each is refused, by every receiver it
// concerns, leaving the group as it was, and the honest variant beside it still goes through.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "hostile_member.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::CommitPlan;
using testing::expect_refused;
using testing::GroupOf;
using testing::HostileMember;
using testing::must;
using testing::plain;
using testing::resigned_package;
using testing::Snapshot;
using testing::staged;

using TreeChange = std::function<void(RatchetTree&)>;

TreeChange remove_leaves(std::vector<LeafIndex> leaves) {
  return [leaves](RatchetTree& tree) {
    for (LeafIndex l : leaves) tree.remove_leaf(l);
  };
}

TreeChange add_leaf(const KeyPackage& package) {
  return [leaf = package.leaf_node](RatchetTree& tree) { tree.add_leaf(leaf); };
}

// Processes `message` at a copy of `group`: a refusal naming `refusal` that leaves the group as it
// was, or, when `refusal` is null, a commit that leads to `expected`, the epoch its maker computed.
void expect_outcome(const Group& group, const MlsMessage& message, const char* refusal,
                    const std::optional<EpochState>& expected = std::nullopt) {
  Group receiver = group;
  const Snapshot before(receiver);
  auto result = receiver.process(message);
  if (refusal) {
    expect_refused(result, refusal);
    EXPECT_TRUE(Snapshot(receiver) == before) << "a refused commit changed the group";
    return;
  }
  ASSERT_TRUE(result) << result.error().text();
  auto commit = std::get<StagedCommit>(std::move(*result));
  const bool removed = commit.removes_self;
  ASSERT_TRUE(receiver.merge(std::move(commit)));
  if (removed) {
    EXPECT_FALSE(receiver.active());
  } else if (expected) {
    EXPECT_EQ(plain(receiver.epoch_authenticator()), plain(expected->secrets.epoch_authenticator));
  }
}

struct Case {
  const char* name;
  CommitPlan plan;
  const char* refusal;  // null: accepted
};

// A, B and C in a group of four leaves; D and E hold key packages.
struct ThreeMembers : ::testing::Test {
  GroupOf g{{"a@node", "b@node", "c@node"}};
  Client d{"d@node"}, e{"e@node"};
  HostileMember a{g.groups[0], g.clients[0].signer};

  void expect_cases(const std::vector<Case>& cases, const std::vector<LeafIndex>& receivers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto forged = a.commit(c.plan);
      for (LeafIndex r : receivers) expect_outcome(g.groups[r], forged.message, c.refusal, forged.next);
    }
  }
};

// An external commit may remove only an old appearance of its own joiner, and then only one; it
// carries exactly one ExternalInit and no other proposals than Removes and PreSharedKeys, none of
// them by reference, not even to a proposal the receivers hold.
TEST_F(ThreeMembers, ExternalCommitsRemoveAtMostTheJoinersOwnOldLeaf) {
  const auto info = must(g.groups[0].group_info());
  Client stranger("n@node"), b_again("b@node");
  const auto package = d.key_package();
  const auto proposal = must(g.groups[1].propose({Remove{2}}));
  Bytes cached;
  for (LeafIndex r : {0u, 2u}) cached = std::get<CachedProposal>(must(g.groups[r].process(proposal))).ref;
  const struct {
    const char* name;
    const Client& joiner;
    std::vector<ProposalOrRef> more;
    TreeChange apply;
    const char* refusal;
  } cases[] = {
      {"a join", stranger, {}, {}, nullptr},
      {"a resync of its own old leaf", b_again, {{Proposal{Remove{1}}}}, remove_leaves({1}), nullptr},
      {"two Removes", stranger, {{Proposal{Remove{0}}}, {Proposal{Remove{1}}}}, remove_leaves({0, 1}),
       "removes more than one member"},
      {"a resync that removes another member too", b_again, {{Proposal{Remove{1}}}, {Proposal{Remove{0}}}},
       remove_leaves({1, 0}), "removes more than one member"},
      {"a Remove of another member", stranger, {{Proposal{Remove{1}}}}, remove_leaves({1}),
       "removes a member other than its joiner"},
      {"a second ExternalInit", stranger, {{Proposal{ExternalInit{Bytes(32, 9)}}}}, {}, "two ExternalInits"},
      {"an Add", stranger, {{Proposal{Add{package}}}}, add_leaf(package), "may only carry"},
      {"a reference to a cached Remove", stranger, {ProposalOrRef{cached}}, remove_leaves({2}),
       "an external commit references a proposal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto forged = testing::forge_external_commit(info, c.joiner.leaf(), c.joiner.signer, c.more, c.apply);
    for (LeafIndex r : {0u, 2u}) expect_outcome(g.groups[r], forged.message, c.refusal, forged.next);
  }
}

// Remove indices are checked against the tree before any arithmetic on them: one that would wrap
// around to leaf 1 does not evict it, not even while it has an Update pending.
TEST_F(ThreeMembers, RemovesOfLeavesOutsideTheTreeOrBlankAreRefused) {
  ASSERT_TRUE(g.groups[0].process(must(g.groups[1].propose_update())));
  auto remove = [](LeafIndex l, TreeChange apply) {
    return CommitPlan{.proposals = {{Proposal{Remove{l}}}}, .apply = std::move(apply)};
  };
  expect_cases({{"a blank leaf", remove(3, {}), "holds no member"},
                {"one past the tree", remove(4, {}), "holds no member"},
                {"an index that wraps to leaf 1", remove(0x8000'0001, remove_leaves({1})), "holds no member"},
                {"the largest index", remove(0xffff'ffff, {}), "holds no member"},
                {"leaf 1", remove(1, remove_leaves({1})), nullptr}},
               {1, 2});
}

// A member removed by a commit checks it as the others do, apart from the confirmation tag, which it
// cannot derive: a commit whose path the others refuse does not make it leave.
TEST_F(ThreeMembers, ACommitRemovingTheReceiverIsCheckedLikeAnyOther) {
  const auto& signer = g.clients[0].signer;
  const Bytes group_id = g.groups[0].group_id();
  auto removing_b = [&](std::function<void(UpdatePath&)> edit) {
    CommitPlan plan{.proposals = {{Proposal{Remove{1}}}}, .apply = remove_leaves({1})};
    plan.edit_path = [edit, &signer, group_id](UpdatePath& path) {
      edit(path);
      ASSERT_TRUE(path.leaf_node.sign(signer.private_key, group_id, 0));
    };
    return plan;
  };
  expect_cases(
      {{"a wrong parent hash", removing_b([](UpdatePath& p) { p.leaf_node.parent_hash[0] ^= 1; }),
        "parent hash is wrong"},
       {"a missing path node", removing_b([](UpdatePath& p) { p.nodes.pop_back(); }), "does not match the tree"},
       {"a missing ciphertext", removing_b([](UpdatePath& p) { p.nodes.back().encrypted_path_secret.pop_back(); }),
        "wrong number of ciphertexts"},
       {"a path leaf of the wrong source",
        removing_b([](UpdatePath& p) { p.leaf_node.source = LeafNodeSource::update; }), "wrong source"},
       {"the honest commit", removing_b([](UpdatePath&) {}), nullptr}},
      {1, 2});
}

// Keys that no one can encrypt to, or whose shared secret anyone knows, are refused wherever they
// enter the tree: key packages, Update leaves and update paths.
TEST_F(ThreeMembers, UnusableEncryptionKeysAreRefused) {
  const Bytes small_order(32, 0);
  Bytes non_canonical(32, 0xff);
  non_canonical[0] = 0xed;
  non_canonical[31] = 0x7f;
  const auto honest = d.key_package();
  const auto bad_leaf_key = resigned_package(d, d.key_package(), [&](KeyPackage& p) {
    p.leaf_node.encryption_key = small_order;
  });
  const auto short_init_key = resigned_package(e, e.key_package(), [](KeyPackage& p) { p.init_key.resize(31); });
  auto adding = [](const KeyPackage& p) { return CommitPlan{.proposals = {{Proposal{Add{p}}}}, .apply = add_leaf(p)}; };
  CommitPlan bad_node = adding(honest);
  bad_node.edit_keys = [&](LeafNode&, std::vector<Bytes>& keys) { keys.front() = non_canonical; };
  expect_cases({{"a key package leaf key of small order", adding(bad_leaf_key), "not a usable X25519 key"},
                {"a key package init key of 31 bytes", adding(short_init_key), "init key is not a usable"},
                {"a non-canonical path node key", bad_node, "a node key is not a usable X25519 key"},
                {"an honest Add", adding(honest), nullptr}},
               {1, 2});
  expect_refused(Group(g.groups[0]).commit({bad_leaf_key}, {}), "not a usable X25519 key");

  HostileMember b(g.groups[1], g.clients[1].signer);
  LeafNode update = *g.groups[1].tree().leaf(1);
  update.source = LeafNodeSource::update;
  update.encryption_key = non_canonical;
  ASSERT_TRUE(update.sign(g.clients[1].signer.private_key, g.groups[1].group_id(), 1));
  expect_refused(Group(g.groups[2]).process(b.proposal({Update{update}})), "not a usable X25519 key");
}

// The committer's new leaf needs a new encryption key, and no key of its path may be one already in
// the tree or twice in the path. Receiver C derives only the root's key, so it sees the others only
// by these checks.
TEST(HostileCommit, UpdatePathKeysAreNewAndUnique) {
  GroupOf g({"a@node", "b@node", "c@node", "d@node"});
  HostileMember a(g.groups[0], g.clients[0].signer);
  const RatchetTree& tree = g.groups[0].tree();
  auto with_keys = [](testing::PathKeysEdit edit) {
    CommitPlan plan;
    plan.edit_keys = std::move(edit);
    return plan;
  };
  const Case cases[] = {
      {"the committer's old leaf key",
       with_keys([&](LeafNode& leaf, std::vector<Bytes>&) { leaf.encryption_key = tree.leaf(0)->encryption_key; }),
       "keeps its old encryption key"},
      {"another member's leaf key",
       with_keys([&](LeafNode&, std::vector<Bytes>& keys) { keys[0] = tree.leaf(1)->encryption_key; }),
       "already in the tree"},
      {"the old key of a parent",
       with_keys([&](LeafNode&, std::vector<Bytes>& keys) { keys[0] = *tree.encryption_key(1); }),
       "already in the tree"},
      {"one key for two path nodes", with_keys([](LeafNode&, std::vector<Bytes>& keys) { keys[0] = keys[1]; }),
       "appears twice"},
      {"fresh keys", with_keys({}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto forged = a.commit(c.plan);
    expect_outcome(g.groups[2], forged.message, c.refusal, forged.next);
  }
}

// New group context extensions must suit every member that stays (those removed by the same commit
// need not), and members added with them must support them; the same holds for a proposal sent on
// its own. A and B support extension 0x0a0b, C does not; D's key package lacks it, E's lists it.
TEST(HostileCommit, GroupContextExtensionsMustSuitEveryMember) {
  constexpr std::uint16_t custom = 0x0a0b;
  Client a("a@node"), b("b@node"), c("c@node"), d("d@node"), e("e@node");
  auto supporting = [&](Client& client) {
    return resigned_package(client, client.key_package(),
                            [&](KeyPackage& p) { p.leaf_node.capabilities.extensions = {custom}; });
  };
  auto leaf_a = a.leaf();
  leaf_a.capabilities.extensions = {custom};
  auto group_a = must(Group::create(testing::test_suite(), Bytes{'x'}, leaf_a, a.signer));
  auto added = must(group_a.commit({supporting(b), c.key_package()}, {}));
  auto group_b = must(Group::join(testing::welcome_of(added), added.ratchet_tree, b.signer, b.storage));
  const auto lacking = d.key_package();
  const auto listing = supporting(e);

  const Extensions uses{{custom, Bytes{1}}};
  Writer required;
  write_u16_list(required, {custom});
  write_u16_list(required, {});
  write_u16_list(required, {});
  const Extensions requires_it{{extension_required_capabilities, required.take()}};
  HostileMember hostile(group_a, a.signer);
  auto plan = [](const Extensions& extensions, std::vector<ProposalOrRef> more, TreeChange apply) {
    more.insert(more.begin(), {Proposal{GroupContextExtensions{extensions}}});
    return CommitPlan{.proposals = std::move(more), .apply = std::move(apply), .extensions = extensions};
  };
  auto removing_c_adding = [](const KeyPackage& p) {
    return [leaf = p.leaf_node](RatchetTree& tree) {
      tree.remove_leaf(2);
      tree.add_leaf(leaf);
    };
  };
  const Case cases[] = {
      {"an extension C does not support", plan(uses, {}, {}), "member 2 cannot take the proposed extensions"},
      {"a capability C lacks", plan(requires_it, {}, {}), "member 2 cannot take the proposed extensions"},
      {"with C removed", plan(uses, {{Proposal{Remove{2}}}}, remove_leaves({2})), nullptr},
      {"with C removed and D added", plan(uses, {{Proposal{Remove{2}}}, {Proposal{Add{lacking}}}}, removing_c_adding(lacking)),
       "does not support an extension the group uses"},
      {"with C removed and E added", plan(uses, {{Proposal{Remove{2}}}, {Proposal{Add{listing}}}}, removing_c_adding(listing)),
       nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto forged = hostile.commit(k.plan);
    expect_outcome(group_b, forged.message, k.refusal, forged.next);
  }
  expect_refused(Group(group_b).propose({GroupContextExtensions{uses}}), "member 2 cannot take");
}

// The staged commit names the members whose credential an Update or the committer's path replaces.
TEST_F(ThreeMembers, AStagedCommitNamesTheLeavesWhoseCredentialChanged) {
  const Bytes mallory{'m', 'a', 'l'};
  HostileMember b(g.groups[1], g.clients[1].signer);
  LeafNode renamed = *g.groups[1].tree().leaf(1);
  renamed.credential.identity = mallory;
  renamed.source = LeafNodeSource::update;
  renamed.encryption_key = must(hpke::generate_key_pair()).public_key;
  ASSERT_TRUE(renamed.sign(g.clients[1].signer.private_key, g.groups[1].group_id(), 1));
  auto after_update = [&](const MlsMessage& update) {
    Group committer = g.groups[0], receiver = g.groups[2];
    EXPECT_TRUE(committer.process(update));
    EXPECT_TRUE(receiver.process(update));
    return staged(receiver.process(must(committer.commit({}, {})).commit)).credential_changed;
  };
  EXPECT_EQ(after_update(must(Group(g.groups[1]).propose_update())), std::vector<LeafIndex>{});
  EXPECT_EQ(after_update(b.proposal({Update{renamed}})), std::vector<LeafIndex>{1});

  CommitPlan renaming;
  renaming.edit_keys = [&](LeafNode& leaf, std::vector<Bytes>&) { leaf.credential.identity = mallory; };
  EXPECT_EQ(staged(Group(g.groups[2]).process(a.commit(renaming).message)).credential_changed,
            std::vector<LeafIndex>{0});
}

}  // namespace
}  // namespace tirna::platform::mls

// Welcomes, GroupInfos and trees that a hostile committer or node makes consistent for the joiner:
// each is refused before anything is kept, and the honest variant beside it joins.

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "hostile_member.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::CommitPlan;
using testing::expect_refused;
using testing::GroupOf;
using testing::HostileMember;
using testing::must;
using testing::plain;
using testing::reseal_welcome;
using testing::resigned_package;
using testing::staged;
using testing::test_now;
using testing::test_suite;
using testing::welcome_of;

constexpr std::uint16_t custom_extension = 0x0a0b;

using WelcomeEdit = std::function<void(GroupInfo&, GroupSecrets&)>;

Bytes required_capabilities(std::vector<std::uint16_t> extensions) {
  Writer w;
  write_u16_list(w, extensions);
  write_u16_list(w, {});
  write_u16_list(w, {});
  return w.take();
}

// Joins as `joiner` from a copy of its storage: a join that is refused must not have used up the key
// package.
Result<Group> join(const Welcome& welcome, ByteView tree, const Client& joiner, const PskStore& psks = {}) {
  Storage storage = joiner.storage;
  auto joined = Group::join(welcome, tree, joiner.signer, storage, psks);
  if (!joined) {
    EXPECT_EQ(storage.map(), joiner.storage.map()) << "a refused Welcome changed the storage";
  }
  return joined;
}

// A adds B, then C, whose Welcome a hostile A seals again as it likes.
struct Joining : ::testing::Test {
  Client a{"a@node"}, b{"b@node"}, c{"c@node"};
  Group group_a = must(Group::create(test_suite(), Bytes{'j'}, a.leaf(), a.signer));
  CommitOutput first = must(group_a.commit({b.key_package()}, {}));
  KeyPackage package_c = c.key_package();
  CommitOutput second = must(group_a.commit({package_c}, {}));

  Welcome resealed(const WelcomeEdit& edit, const CipherSuite& suite = test_suite()) {
    return reseal_welcome(welcome_of(second), package_c, c, a.signer, {}, edit, suite);
  }
};

// The joiner checks the group context against itself and the tree: version mls10, extensions every
// member supports, its key package's cipher suite.
TEST_F(Joining, AWelcomeMustSuitTheJoinerAndItsKeyPackage) {
  const CipherSuite aes = *CipherSuite::find(suite_aes128gcm);
  const struct {
    const char* name;
    WelcomeEdit edit;
    const CipherSuite& suite;
    const char* refusal;
  } cases[] = {
      {"as sent", [](GroupInfo&, GroupSecrets&) {}, test_suite(), nullptr},
      {"another protocol version", [](GroupInfo& i, GroupSecrets&) { i.group_context.version = 2; }, test_suite(),
       "protocol version is not mls10"},
      {"an extension no member supports",
       [](GroupInfo& i, GroupSecrets&) { i.group_context.extensions = {{custom_extension, {}}}; }, test_suite(),
       "cannot take the group's extensions"},
      {"a capability no member has",
       [](GroupInfo& i, GroupSecrets&) {
         i.group_context.extensions = {{extension_required_capabilities, required_capabilities({custom_extension})}};
       },
       test_suite(), "cannot take the group's extensions"},
      {"another cipher suite than the key package's",
       [&](GroupInfo& i, GroupSecrets&) { i.group_context.cipher_suite = aes.id; }, aes,
       "not that of the key package"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto joined = join(resealed(k.edit, k.suite), second.ratchet_tree, c);
    if (k.refusal) {
      expect_refused(joined, k.refusal);
    } else {
      ASSERT_TRUE(joined) << joined.error().text();
      EXPECT_EQ(plain(joined->epoch_authenticator()), plain(group_a.epoch_authenticator()));
    }
  }
}

// A Welcome may not replace a group this device is still in: a stranger who picks the group id of B's
// group and adds B is refused, and B's group and key package stay. Once B is out of its group, a
// Welcome to that id is taken.
TEST(GroupJoin, AWelcomeForAGroupThisDeviceIsInIsRefused) {
  GroupOf g({"a@node", "b@node"}, Bytes{'s', 'a', 'm', 'e'});
  Client& b = g.clients[1];
  g.groups[1].save(b.storage);
  Client stranger("m@node");
  auto copycat = must(Group::create(test_suite(), g.groups[1].group_id(), stranger.leaf(), stranger.signer));
  const auto out = must(copycat.commit({b.key_package()}, {}));
  const auto& welcome = welcome_of(out);
  expect_refused(join(welcome, out.ratchet_tree, b), "already a member of");

  auto removal = must(g.groups[0].commit({}, {1}));
  ASSERT_TRUE(g.groups[1].merge(staged(g.groups[1].process(removal.commit))));
  g.groups[1].save(b.storage);
  auto joined = join(welcome, out.ratchet_tree, b);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(plain(joined->epoch_authenticator()), plain(copycat.epoch_authenticator()));
}

// Each leaf unmerged at a node is listed there once, and at every node between them. A path-less
// commit leaves the new member unmerged at the root, where a hostile committer lists it twice.
TEST(GroupJoin, UnmergedLeavesOfTheTreeAreConsistent) {
  GroupOf g({"a@node", "b@node", "c@node"});
  Client d("d@node");
  const auto package = d.key_package();
  HostileMember a(g.groups[0], g.clients[0].signer);
  const auto forged = a.commit(CommitPlan{.proposals = {{Proposal{Add{package}}}},
                                          .apply = [&](RatchetTree& tree) { tree.add_leaf(package.leaf_node); },
                                          .path = false});
  ASSERT_EQ(forged.next.tree.parent_node(3)->unmerged_leaves, std::vector<LeafIndex>{3});
  const auto welcome = testing::forged_welcome(forged, test_suite(), {package}, g.clients[0].signer);
  auto listed_twice = reseal_welcome(welcome, package, d, g.clients[0].signer, {}, [](GroupInfo& info, GroupSecrets&) {
    auto tree = must(decode(find_extension(info.extensions, extension_ratchet_tree)->data, RatchetTree::read));
    tree.parent_node(3)->unmerged_leaves = {3, 3};
    info.extensions = {{extension_ratchet_tree, tree.encode()}};
    info.group_context.tree_hash = tree.tree_hash(test_suite());
  });
  expect_refused(join(listed_twice, {}, d), "not in increasing order, once each");

  auto joined = join(welcome, {}, d);
  ASSERT_TRUE(joined) << joined.error().text();
  ASSERT_TRUE(g.groups[1].merge(staged(g.groups[1].process(forged.message))));
  EXPECT_EQ(plain(joined->epoch_authenticator()), plain(g.groups[1].epoch_authenticator()));
}

// The PSKs a Welcome names carry nonces of the hash length, as PreSharedKey proposals must.
TEST(GroupJoin, AWelcomePskNonceHasTheHashLength) {
  GroupOf g({"a@node", "b@node"});
  Client c("c@node");
  const PskStore store{{Bytes{'e'}, SecretBytes(32, 9)}};
  PreSharedKeyId id;
  id.psk_id = {'e'};
  id.psk_nonce = Bytes(32, 1);
  must(g.groups[0].propose({PreSharedKey{id}}));
  const auto package = c.key_package();
  const auto out = must(g.groups[0].commit({package}, {}, std::nullopt, store));
  auto short_nonce = reseal_welcome(welcome_of(out), package, c, g.clients[0].signer, store,
                                    [](GroupInfo&, GroupSecrets& s) { s.psks[0].psk_nonce.resize(16); });
  expect_refused(join(short_nonce, out.ratchet_tree, c, store), "nonce that is not 32 bytes long");
  EXPECT_TRUE(join(welcome_of(out), out.ratchet_tree, c, store));
}

// A key package leaf may be valid for a year and a day at most, for the committer, for the members
// taking its Add and for joiners reading it in the tree.
TEST(GroupJoin, KeyPackageLifetimesHaveAMaximumSpan) {
  GroupOf g({"a@node", "b@node"});
  Client d("d@node");
  auto lasting = [&](std::uint64_t span) {
    return resigned_package(d, d.key_package(), [&](KeyPackage& p) { p.leaf_node.lifetime = {test_now - 3600, test_now - 3600 + span}; });
  };
  const auto year_and_day = lasting(max_lifetime_span_seconds);
  const auto longer = lasting(max_lifetime_span_seconds + 1);
  const auto forever = lasting(~std::uint64_t{0} - (test_now - 3600));
  expect_refused(Group(g.groups[0]).commit({longer}, {}, test_now), "spans more than a year and a day");
  HostileMember a(g.groups[0], g.clients[0].signer);
  for (const auto* package : {&longer, &forever}) {
    const auto forged = a.commit(CommitPlan{.proposals = {{Proposal{Add{*package}}}},
                                            .apply = [&](RatchetTree& tree) { tree.add_leaf(package->leaf_node); }});
    expect_refused(Group(g.groups[1]).process(forged.message), "spans more than a year and a day");
  }
  EXPECT_TRUE(Group(g.groups[0]).commit({year_and_day}, {}, test_now));
}

// The maximum is the group policy's: a group made by an application that sets none takes a
// package valid from 0 to 2^64-1 in an Add, by its committer and its members, and a joiner under
// that policy reads it in the tree and keeps the policy; under this client's policy it is refused.
TEST(GroupJoin, AGroupPolicyWithoutAMaximumTakesAnyLifetime) {
  GroupOf g({"a@node", "b@node"});
  GroupPolicy open = g.groups[0].policy();
  open.max_lifetime_span = std::nullopt;
  for (auto& group : g.groups) group.set_policy(open);
  Client d("d@node");
  const auto forever = resigned_package(
      d, d.key_package(), [](KeyPackage& p) { p.leaf_node.lifetime = {0, ~std::uint64_t{0}}; });
  const auto added = must(g.groups[0].commit({forever}, {}, test_now));
  ASSERT_TRUE(g.groups[1].merge(staged(g.groups[1].process(added.commit))));

  expect_refused(join(welcome_of(added), added.ratchet_tree, d), "spans more than a year and a day");
  Storage storage = d.storage;
  auto joined = Group::join(welcome_of(added), added.ratchet_tree, d.signer, storage, {}, open);
  ASSERT_TRUE(joined) << joined.error().text();
  joined->save(storage);
  EXPECT_EQ(must(Group::load(storage, joined->group_id())).policy(), open);
  EXPECT_EQ(plain(joined->epoch_authenticator()), plain(g.groups[1].epoch_authenticator()));
}

// A substituted tree is refused by its hash, which is cheap, before its leaves are checked.
TEST_F(Joining, ASubstitutedTreeIsRefusedByItsHashFirst) {
  auto tree = must(decode(second.ratchet_tree, RatchetTree::read));
  auto leaf = *tree.leaf(1);
  leaf.signature[0] ^= 1;
  tree.set_leaf(1, leaf);
  expect_refused(join(welcome_of(second), tree.encode(), c), "ratchet tree does not match the group");

  auto info = must(group_a.group_info());
  std::erase_if(info.extensions, [](const Extension& e) { return e.type == extension_ratchet_tree; });
  ASSERT_TRUE(info.sign(a.signer.private_key));
  Client d("d@node");
  expect_refused(Group::join_external(info, d.leaf(), d.signer, tree.encode()), "ratchet tree does not match");
}

// An external joiner checks the GroupInfo as a Welcome's joiner checks it, and its external key.
TEST(GroupJoin, AnExternalJoinerChecksTheGroupInfo) {
  GroupOf g({"a@node", "b@node"});
  Client d("d@node");
  Writer small_order;
  small_order.opaque(Bytes(32, 0));
  using Edit = std::function<void(GroupInfo&)>;
  const struct {
    const char* name;
    Edit edit;
    const char* refusal;
  } cases[] = {
      {"as published", [](GroupInfo&) {}, nullptr},
      {"an external key of small order",
       [&](GroupInfo& i) {
         std::erase_if(i.extensions, [](const Extension& e) { return e.type == extension_external_pub; });
         i.extensions.push_back({extension_external_pub, small_order.bytes()});
       },
       "external public key is not a usable X25519 key"},
      {"another protocol version", [](GroupInfo& i) { i.group_context.version = 2; }, "not mls10"},
      {"an extension no member supports",
       [](GroupInfo& i) { i.group_context.extensions = {{custom_extension, {}}}; },
       "cannot take the group's extensions"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto info = must(g.groups[0].group_info());
    k.edit(info);
    ASSERT_TRUE(info.sign(g.clients[0].signer.private_key));
    auto joined = Group::join_external(info, d.leaf(), d.signer);
    if (k.refusal) {
      expect_refused(joined, k.refusal);
    } else {
      ASSERT_TRUE(joined) << joined.error().text();
    }
  }
}

// A group whose members all support an extension takes it; a newcomer must support it to join,
// by Welcome or by external commit.
TEST(GroupJoin, AJoinerMustSupportTheGroupsExtensions) {
  Client a("a@node"), b("b@node"), c("c@node"), d("d@node");
  auto leaf_a = a.leaf();
  leaf_a.capabilities.extensions = {custom_extension};
  auto group_a = must(Group::create(test_suite(), Bytes{'x'}, leaf_a, a.signer));
  ASSERT_TRUE(group_a.propose({GroupContextExtensions{{{custom_extension, Bytes{1}}}}}));
  auto listing = [](Client& client) {
    return resigned_package(client, client.key_package(),
                            [](KeyPackage& p) { p.leaf_node.capabilities.extensions = {custom_extension}; });
  };
  must(group_a.commit({}, {}));
  ASSERT_EQ(group_a.group_info()->group_context.extensions.size(), 1u);
  expect_refused(Group(group_a).commit({c.key_package()}, {}), "does not support an extension the group uses");
  auto added = must(group_a.commit({listing(b)}, {}));
  EXPECT_TRUE(join(welcome_of(added), added.ratchet_tree, b));

  auto plain_leaf = d.leaf();
  expect_refused(Group::join_external(must(group_a.group_info()), plain_leaf, d.signer), "this device cannot take");
  auto listing_leaf = d.leaf();
  listing_leaf.capabilities.extensions = {custom_extension};
  EXPECT_TRUE(Group::join_external(must(group_a.group_info()), listing_leaf, d.signer));
}

}  // namespace
}  // namespace tirna::platform::mls

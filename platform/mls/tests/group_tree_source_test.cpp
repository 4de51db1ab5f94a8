// Where a joiner takes the ratchet tree from: beside the Welcome or GroupInfo, inside it as the
// ratchet_tree extension, or both when they agree.

#include <gtest/gtest.h>

#include <optional>

#include "group_fixture.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::expect_error;
using testing::forge_welcome;
using testing::must;
using testing::plain;
using testing::staged;
using testing::test_suite;
using testing::welcome_of;

// The tree's encoding with a blank node after its last one, which the sender must leave off.
Bytes with_trailing_blank(const Bytes& tree) {
  Reader r(tree);
  Bytes nodes = r.opaque();
  nodes.push_back(0);
  Writer w;
  w.opaque(nodes);
  return w.take();
}

// A adds B, then C; C's Welcome is redone with a tree in its GroupInfo, as another client might
// send it.
struct TreeSources : ::testing::Test {
  Client a{"a@node"}, b{"b@node"}, c{"c@node"};
  Group group_a = must(Group::create(test_suite(), Bytes{'t'}, a.leaf(), a.signer));
  CommitOutput first = must(group_a.commit({b.key_package()}, {}));
  KeyPackage package_c = c.key_package();
  CommitOutput second = must(group_a.commit({package_c}, {}));

  Welcome with_tree_inside(const std::optional<Bytes>& tree) {
    return forge_welcome(welcome_of(second), package_c, c, a.signer, {}, [&](GroupInfo& info, GroupSecrets&) {
      if (tree) info.extensions.push_back({extension_ratchet_tree, *tree});
    });
  }
};

TEST_F(TreeSources, WelcomeTreeInsideBesideOrBothWhenEqual) {
  const Bytes& right = second.ratchet_tree;
  const Bytes& stale = first.ratchet_tree;
  const struct {
    const char* name;
    std::optional<Bytes> inside;
    Bytes beside;
    const char* refusal;  // null when the join succeeds
  } cases[] = {
      {"inside only", right, {}, nullptr},
      {"inside and beside, equal", right, right, nullptr},
      {"beside only", std::nullopt, right, nullptr},
      {"a stale tree inside", stale, right, "differs from the one inside it"},
      {"a stale tree beside", right, stale, "differs from the one inside it"},
      {"neither", std::nullopt, {}, "carries none"},
      {"a stale tree inside only", stale, {}, "ratchet tree does not match the group"},
      {"a trailing blank inside", with_trailing_blank(right), {}, "ends in a blank node"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Storage storage = c.storage;  // a join uses up the key package
    auto joined = Group::join(with_tree_inside(k.inside), k.beside, c.signer, storage);
    if (!k.refusal) {
      ASSERT_TRUE(joined) << joined.error().text();
      EXPECT_EQ(plain(joined->epoch_authenticator()), plain(group_a.epoch_authenticator()));
    } else {
      ASSERT_FALSE(joined);
      expect_error(joined.error(), k.refusal);
    }
  }
}

// An external joiner takes the tree from beside a GroupInfo that does not carry it.
TEST_F(TreeSources, ExternalJoinWithTheTreeBeside) {
  auto info = must(group_a.group_info());
  std::erase_if(info.extensions, [](const Extension& e) { return e.type == extension_ratchet_tree; });
  ASSERT_TRUE(info.sign(a.signer.private_key));
  Client d("d@node");
  auto refused = Group::join_external(info, d.leaf(), d.signer);
  ASSERT_FALSE(refused);
  expect_error(refused.error(), "carries none");

  auto joined = must(Group::join_external(info, d.leaf(), d.signer, group_a.tree().encode()));
  ASSERT_TRUE(group_a.merge(staged(group_a.process(joined.commit))));
  EXPECT_EQ(plain(joined.group.epoch_authenticator()), plain(group_a.epoch_authenticator()));
}

}  // namespace
}  // namespace tirna::platform::mls

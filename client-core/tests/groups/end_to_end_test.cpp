// Three users with four devices on the test node, through the public API: a one-to-one
// conversation started and found again, a group of three, a member added and removed, a second
// device of one user joining by external commit, and messages read on every current member's
// device but not on the removed one's; every device is restarted once on the way.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core::groups_tests {
namespace {

using Texts = std::vector<std::string>;

class GroupsEndToEnd : public testing::GroupsTest {
 protected:
  std::vector<common::Uuid> accept(testing::Device& device) {
    auto accepted = run(accept_pending_welcomes(*device.session));
    EXPECT_TRUE(accepted) << accepted.error().text();
    std::vector<common::Uuid> ids;
    if (accepted) {
      for (const auto& entry : *accepted) ids.push_back(entry.conversation_id);
    }
    return ids;
  }

  testing::Device ann_{"ann", "ann", 0x11};
  testing::Device bob_{"bob", "bob", 0x22};
  testing::Device carol_{"carol", "carol", 0x33};
  testing::Device laptop_{"bob-laptop", "bob", 0x22};
};

TEST_F(GroupsEndToEnd, ThreeUsersFourDevices) {
  connect(ann_);
  connect(bob_);
  connect(carol_, 3);

  // One to one: typed loosely, created once, then found again.
  auto started = run(start_conversation(*ann_.session, "  @Bob ", true));
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(started->created);
  const common::Uuid pair = started->conversation_id;
  EXPECT_EQ(accept(bob_), std::vector<common::Uuid>{pair});
  auto again = run(start_conversation(*ann_.session, "bob", false));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, (StartedConversation{pair, false}));

  // A group of three.
  auto group = run(start_group_conversation(*ann_.session, {"bob", "Carol"}, true));
  ASSERT_TRUE(group) << group.error().text();
  EXPECT_EQ(accept(bob_), std::vector<common::Uuid>{*group});
  EXPECT_EQ(accept(carol_), std::vector<common::Uuid>{*group});
  EXPECT_EQ(rows_of(carol_), (std::vector<std::pair<std::string, std::string>>{{group->to_string(), "ann, bob"}}));
  send(ann_, *group, "hello all");
  EXPECT_EQ(fetch_texts(bob_, *group), Texts{"hello all"});
  EXPECT_EQ(fetch_texts(carol_, *group), Texts{"hello all"});

  restart(ann_);
  restart(bob_);

  // Carol is added to the one-to-one conversation, reads in it, and is removed again.
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto added = run(add_user_devices(*ann_.session, *held, pair, "carol"));
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(added->size(), 1u);
  }
  ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return post_conversation_member(api, token, pair, "carol");
  })));
  EXPECT_EQ(accept(carol_), std::vector<common::Uuid>{pair});
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{});
  send(ann_, pair, "carol is here");
  EXPECT_EQ(fetch_texts(carol_, pair), Texts{"carol is here"});
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{"carol is here"});
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto removed = run(remove_user_devices(*ann_.session, *held, pair, "carol"));
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_TRUE(*removed);
    // A second run finds nothing left to remove and posts nothing.
    auto repeated = run(remove_user_devices(*ann_.session, *held, pair, "carol"));
    ASSERT_TRUE(repeated) << repeated.error().text();
    EXPECT_FALSE(*repeated);
  }
  // Carol still reads the messages list (the node has not dropped her yet) but cannot open what
  // is written after her removal.
  EXPECT_EQ(fetch_texts(carol_, pair), Texts{});
  send(ann_, pair, "carol is gone");
  EXPECT_EQ(fetch_texts(carol_, pair), Texts{});
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{"carol is gone"});
  ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return delete_conversation_member(api, token, pair, carol_.session->user_id());
  })));

  // Bob's laptop joins both of Bob's conversations by external commit.
  connect(laptop_, 0);
  auto joined = accept(laptop_);
  std::sort(joined.begin(), joined.end(), [](const auto& a, const auto& b) { return a.to_string() < b.to_string(); });
  auto expected = std::vector<common::Uuid>{pair, *group};
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return a.to_string() < b.to_string(); });
  EXPECT_EQ(joined, expected);
  // Its fetches start after its own join commit, not from the conversation's first message.
  for (const auto& id : expected) {
    auto last_seen = run(laptop_.session->store().last_seen_message_id(id.to_string()));
    ASSERT_TRUE(last_seen);
    EXPECT_GT(*last_seen, 0);
  }
  EXPECT_EQ(fetch_texts(laptop_, *group), Texts{});
  send(laptop_, *group, "from the laptop");
  EXPECT_EQ(fetch_texts(ann_, *group), Texts{"from the laptop"});
  EXPECT_EQ(fetch_texts(bob_, *group), Texts{"from the laptop"});
  EXPECT_EQ(fetch_texts(carol_, *group), Texts{"from the laptop"});

  restart(carol_);
  restart(laptop_);
  send(carol_, *group, "after the restarts");
  for (auto* device : {&ann_, &bob_, &laptop_}) {
    EXPECT_EQ(fetch_texts(*device, *group), Texts{"after the restarts"}) << device->profile;
  }
  EXPECT_EQ(fetch_texts(ann_, pair), Texts{});
  send(ann_, pair, "just us and the laptop");
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{"just us and the laptop"});
  EXPECT_EQ(fetch_texts(laptop_, pair), Texts{"just us and the laptop"});
}

}  // namespace
}  // namespace tirna::core::groups_tests

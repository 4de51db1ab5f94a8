// What a device holds survives membership turns: a member removed and added back reads what is
// sent right after the re-add on its first fetch, and a conversation listing that comes back empty
// hides the conversations without erasing their history.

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
using testing::Device;

class MembershipRecovery : public testing::GroupsTest {
 protected:
  void accept(Device& device) {
    auto accepted = run(accept_pending_welcomes(*device.session));
    ASSERT_TRUE(accepted) << accepted.error().text();
  }

  // The next accept_pending_welcomes of the device runs the device sync.
  void make_device_sync_due(Device& device) {
    device.session->last_device_sync().with([](auto& last) { last.reset(); });
  }

  Texts history_of(Device& device, const common::Uuid& conversation) {
    auto rows = run(device.session->store().load_messages(conversation.to_string()));
    EXPECT_TRUE(rows);
    Texts texts;
    if (rows) {
      for (const auto& row : *rows) texts.push_back(row.text);
    }
    return texts;
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  Device carol_{"carol", "carol", 0x33};
};

TEST_F(MembershipRecovery, AMemberAddedBackReadsWhatIsSentRightAfterOnItsFirstFetch) {
  connect(ann_);
  connect(bob_);
  connect(carol_, 3);
  auto group = run(start_group_conversation(*ann_.session, {"bob", "carol"}, true));
  ASSERT_TRUE(group) << group.error().text();
  accept(bob_);
  accept(carol_);
  send(ann_, *group, "before");
  EXPECT_EQ(fetch_texts(carol_, *group), Texts{"before"});

  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto removed = run(remove_user_devices(*ann_.session, *held, *group, "carol"));
    ASSERT_TRUE(removed) << removed.error().text();
    ASSERT_TRUE(*removed);
  }
  send(ann_, *group, "while away");
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto added = run(add_user_devices(*ann_.session, *held, *group, "carol"));
    ASSERT_TRUE(added) << added.error().text();
  }
  const Texts sent = {"one", "two", "three"};
  for (const auto& text : sent) send(ann_, *group, text);

  // The notification-driven fetch comes first and meets the removal, the re-add and the three.
  EXPECT_EQ(fetch_texts(carol_, *group), sent);
  // The periodic pass after it finds nothing left to take in or read.
  accept(carol_);
  EXPECT_EQ(fetch_texts(carol_, *group), Texts{});
  EXPECT_EQ(history_of(carol_, *group), (Texts{"before", "one", "two", "three"}));
  EXPECT_EQ(fetch_texts(bob_, *group), (Texts{"before", "while away", "one", "two", "three"}));

  send(carol_, *group, "back again");
  EXPECT_EQ(fetch_texts(ann_, *group), Texts{"back again"});
  EXPECT_EQ(fetch_texts(bob_, *group), Texts{"back again"});
}

TEST_F(MembershipRecovery, AnEmptyListingHidesConversationsButKeepsTheirHistory) {
  connect(ann_);
  connect(bob_);
  auto group = run(start_group_conversation(*ann_.session, {"bob"}, true));
  ASSERT_TRUE(group) << group.error().text();
  accept(bob_);
  send(ann_, *group, "kept");
  EXPECT_EQ(fetch_texts(bob_, *group), Texts{"kept"});
  const auto rows = rows_of(bob_);
  ASSERT_EQ(rows.size(), 1u);

  node_.set_reply("/v1/conversations/mine", {.status = 200, .body = "[]"});
  make_device_sync_due(bob_);
  accept(bob_);
  EXPECT_TRUE(rows_of(bob_).empty());
  EXPECT_EQ(history_of(bob_, *group), Texts{"kept"});

  // Listed again, it comes back as it was: its title, its history and where its fetches stood.
  node_.clear_reply("/v1/conversations/mine");
  send(ann_, *group, "after the outage");
  make_device_sync_due(bob_);
  accept(bob_);
  EXPECT_EQ(rows_of(bob_), rows);
  EXPECT_EQ(fetch_texts(bob_, *group), Texts{"after the outage"});
  EXPECT_EQ(history_of(bob_, *group), (Texts{"kept", "after the outage"}));
}

}  // namespace
}  // namespace tirna::core::groups_tests

// Commits that meet a stale epoch, refusals, lost answers and a failed new sign-in, against the
// test node's real epoch rule and its fault switches.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core::groups_tests {
namespace {

using Texts = std::vector<std::string>;
using testing::Device;
using testnode::Fault;
using testing::count_requests;

class CommitWithRetry : public testing::GroupsTest {
 protected:
  void SetUp() override {
    GroupsTest::SetUp();
    connect(ann_);
    connect(bob_);
    auto started = run(start_conversation(*ann_.session, "bob", true));
    ASSERT_TRUE(started) << started.error().text();
    pair_ = started->conversation_id;
    ASSERT_TRUE(run(accept_pending_welcomes(*bob_.session)));
    messages_path_ = "/v1/conversations/" + pair_.to_string() + "/messages";
  }

  // The epoch of the device's group as its MLS state holds it in memory.
  std::uint64_t epoch_of(Device& device) {
    auto held = run(device.session->lock_mls());
    EXPECT_TRUE(held);
    auto group = crypto::mls::load_group(device.session->mls(*held), pair_.octets());
    EXPECT_TRUE(group);
    return group ? group->epoch() : ~0ull;
  }

  common::Result<std::optional<GroupCommit>> remove_bob() {
    auto held = run(ann_.session->lock_mls());
    EXPECT_TRUE(held);
    return run(commit_with_retry(*ann_.session, *held, pair_, remove_user_change("bob", "testnode")));
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  common::Uuid pair_;
  std::string messages_path_;
};

TEST_F(CommitWithRetry, AStaleEpochFromAnotherDevicesCommitIsCaughtUpAndRetried) {
  Device carol{"carol", "carol", 0x33};
  Device dave{"dave", "dave", 0x44};
  connect(carol);
  connect(dave);
  // Bob adds Carol and writes; Ann has seen neither when she adds Dave.
  {
    auto held = run(bob_.session->lock_mls());
    ASSERT_TRUE(held);
    ASSERT_TRUE(run(add_user_devices(*bob_.session, *held, pair_, "carol")));
  }
  send(bob_, pair_, "carol joins");
  const std::uint64_t before = epoch_of(ann_);
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto added = run(add_user_devices(*ann_.session, *held, pair_, "dave"));
    ASSERT_TRUE(added) << added.error().text();
  }
  EXPECT_EQ(epoch_of(ann_), before + 2);
  // One read to settle the stale refusal, one to catch up.
  EXPECT_EQ(count_requests(node_, messages_path_, "GET"), 2u);
  const auto parked = take_pending_fetched(*ann_.session, pair_);
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].text, "carol joins");
  EXPECT_TRUE(take_pending_fetched(*ann_.session, pair_).empty());

  // Everyone ends in the same epoch: Dave from his Welcome, the others by fetching.
  for (const char* name : {"carol", "dave"}) {
    ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
      return post_conversation_member(api, token, pair_, name);
    })));
  }
  ASSERT_TRUE(run(accept_pending_welcomes(*dave.session)));
  ASSERT_TRUE(run(accept_pending_welcomes(*carol.session)));
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{});
  EXPECT_EQ(fetch_texts(carol, pair_), Texts{"carol joins"});
  send(ann_, pair_, "four of us");
  EXPECT_EQ(fetch_texts(dave, pair_), Texts{"four of us"});
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{"four of us"});
  EXPECT_EQ(fetch_texts(carol, pair_), Texts{"four of us"});
}

TEST_F(CommitWithRetry, ThreeStaleAnswersGiveUpWithTheGroupAsItWas) {
  const std::uint64_t before = epoch_of(ann_);
  node_.add_fault(messages_path_, Fault::refuse(409, R"({"code":"stale_epoch","epoch":99})", 3).only("POST"));
  auto result = remove_bob();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), testing::message("core-commit-with-retry-1"));
  ASSERT_NE(http_error_of(result.error()), nullptr);
  EXPECT_EQ(http_error_of(result.error())->status(), 409);
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 3u);
  // Each refusal is first settled against the node's messages; two catch-ups come between.
  EXPECT_EQ(count_requests(node_, messages_path_, "GET"), 5u);
  EXPECT_EQ(epoch_of(ann_), before);
  // Saved as well: a restarted device still holds the group as before, and Bob reads it.
  restart(ann_);
  EXPECT_EQ(epoch_of(ann_), before);
  send(ann_, pair_, "still together");
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{"still together"});
}

// Two commits in a row whose answers are lost on a pooled connection: neither is sent twice, each
// is settled by the copy the node holds, and all four members end in step.
TEST_F(CommitWithRetry, LostAnswersAreSettledByTheCommitsTheNodeHolds) {
  Device carol{"carol", "carol", 0x33};
  Device dave{"dave", "dave", 0x44};
  connect(carol);
  connect(dave);
  const std::uint64_t before = epoch_of(ann_);
  node_.add_fault(messages_path_, Fault::answer_lost(2).only("POST"));
  for (const char* name : {"carol", "dave"}) {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    auto added = run(add_user_devices(*ann_.session, *held, pair_, name));
    ASSERT_TRUE(added) << name << ": " << added.error().text();
  }
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 2u);
  EXPECT_EQ(epoch_of(ann_), before + 2);
  restart(ann_);
  EXPECT_EQ(epoch_of(ann_), before + 2);

  for (const char* name : {"carol", "dave"}) {
    ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
      return post_conversation_member(api, token, pair_, name);
    })));
  }
  ASSERT_TRUE(run(accept_pending_welcomes(*carol.session)));
  ASSERT_TRUE(run(accept_pending_welcomes(*dave.session)));
  // Carol, added first, meets Dave's addition.
  EXPECT_EQ(fetch_texts(carol, pair_), Texts{});
  EXPECT_EQ(epoch_of(carol), before + 2);
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{});
  send(carol, pair_, "from carol");
  for (Device* device : {&ann_, &bob_, &dave}) {
    EXPECT_EQ(fetch_texts(*device, pair_), Texts{"from carol"}) << device->profile;
    EXPECT_EQ(epoch_of(*device), before + 2) << device->profile;
  }
}

// The node took the commit, but its answer is a stale-epoch refusal (of a copy sent again by
// something on the way): the commit is the node's at that epoch, so it stands without a retry.
TEST_F(CommitWithRetry, AStaleRefusalOfTheCommitTheNodeHoldsCountsAsTaken) {
  const std::uint64_t before = epoch_of(ann_);
  node_.add_fault(messages_path_,
                  Fault::answer_replaced(409, R"({"code":"stale_epoch","epoch":99})").only("POST"));
  auto result = remove_bob();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(*result);
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 1u);
  EXPECT_EQ(epoch_of(ann_), before + 1);
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{});
  send(ann_, pair_, "alone now");
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{});
}

// Without an answer the commit is settled by the node's messages: one the node never got puts the
// group back, one whose settling cannot be read is kept, since the node may hold it.
TEST_F(CommitWithRetry, ACommitTheNodeNeverGotPutsTheGroupBack) {
  const std::uint64_t before = epoch_of(ann_);
  node_.add_fault(messages_path_, Fault::dropped().only("POST"));
  auto result = remove_bob();
  ASSERT_FALSE(result);
  EXPECT_EQ(http_error_of(result.error()), nullptr);
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 1u);
  restart(ann_);
  EXPECT_EQ(epoch_of(ann_), before);
  send(ann_, pair_, "still together");
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{"still together"});

  node_.add_fault(messages_path_, Fault::answer_lost().only("POST"));
  node_.add_fault(messages_path_, Fault::refuse(500).only("GET"));
  result = remove_bob();
  ASSERT_FALSE(result);
  restart(ann_);
  EXPECT_EQ(epoch_of(ann_), before + 1);
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{});
}

TEST_F(CommitWithRetry, RefusalsRestoreTheGroupWithoutRetrying) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Fault>> faults;
    std::size_t posts;
  };
  const std::vector<Case> cases = {
      {"409 without stale_epoch", {{messages_path_, Fault::refuse(409, R"({"code":"conflict"})").only("POST")}}, 1},
      {"403", {{messages_path_, Fault::refuse(403, R"({"code":"not_member"})").only("POST")}}, 1},
      // A 401 after which signing in again gets no answer: the commit was certainly refused.
      {"401, new sign-in unanswered",
       {{messages_path_, Fault::unauthorized().only("POST")}, {"/v1/identity/challenge", Fault::dropped(4)}},
       1},
  };
  const std::uint64_t before = epoch_of(ann_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.clear_faults();
    const std::size_t posts_before = count_requests(node_, messages_path_, "POST");
    for (const auto& [path, fault] : c.faults) node_.add_fault(path, fault);
    auto result = remove_bob();
    ASSERT_FALSE(result);
    EXPECT_EQ(count_requests(node_, messages_path_, "POST") - posts_before, c.posts);
    EXPECT_EQ(count_requests(node_, messages_path_, "GET"), 0u);
    EXPECT_EQ(epoch_of(ann_), before);
  }
  // What was put back was saved, and the group still works for both.
  node_.clear_faults();
  restart(ann_);
  EXPECT_EQ(epoch_of(ann_), before);
  send(ann_, pair_, "nothing changed");
  EXPECT_EQ(fetch_texts(bob_, pair_), Texts{"nothing changed"});
}

}  // namespace
}  // namespace tirna::core::groups_tests

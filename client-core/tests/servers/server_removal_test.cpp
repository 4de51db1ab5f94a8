// Kicking and banning on the test node. Ann owns the server; Bob and Dave moderate it (kick at
// rank 10); Carl and Erin hold the default role; Frank is not a member. All five members' devices
// are in the general channel's group, made by Ann's device.

#include <gtest/gtest.h>

#include "servers_test_support.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/server_removal.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;
using testing::refusal;

// Sign-in here publishes key packages, because make_group claims them to put each member's device
// into a group. Tests then check both sides of a removal: the membership the node lists and the
// leaves left in the MLS group.
class Kicking : public testing::ServersTest {
 protected:
  void SetUp() override {
    ServersTest::SetUp();
    ann_ = sign_in("ann", 0x41);
    bob_ = sign_in("bob", 0x42);
    carl_ = sign_in("carl", 0x43);
    dave_ = sign_in("dave", 0x44);
    erin_ = sign_in("erin", 0x45);
    frank_ = sign_in("frank", 0x46);
    server_ = make_server(*ann_);
    for (auto* user : {bob_.get(), carl_.get(), dave_.get(), erin_.get()}) {
      add_to_server(*ann_, server_.id, *user, {server_.general});
    }
    // Bob and Dave share rank 10, which gives the rank rule its case of two equals.
    give_role(*ann_, server_.id, "moderator", 2, 10, {bob_.get(), dave_.get()});
    make_group(*ann_, server_.general, {bob_.get(), carl_.get(), dave_.get(), erin_.get()});
  }

  std::string server_path(std::string_view rest) const {
    return "/v1/servers/" + server_.id.to_string() + std::string(rest);
  }
  // Commits travel on the channel's message path. No test here sends a text, so each further POST
  // on it is a commit.
  std::string commits_path() const { return "/v1/conversations/" + server_.general.to_string() + "/messages"; }
  // Also false when the listing itself fails.
  bool on_server(const Session& user) {
    auto members = run(list_server_members(*ann_, server_.id));
    return members && std::ranges::find(*members, user.user_id(), &ServerMember::user_id) != members->end();
  }

  std::shared_ptr<Session> ann_, bob_, carl_, dave_, erin_, frank_;
  NewServer server_;
};

// The owner skips the question about the target's role, so no GET for it may appear. Each removal
// then costs one commit, one DELETE of the channel membership and one DELETE of the server
// membership.
TEST_F(Kicking, OwnerKicksAndBansWithoutAskingAboutTheTarget) {
  struct Case {
    Session* target;
    ServerRemoval removal;
    std::string query;
  };
  // A kick adds no query, a ban without a duration adds only the flag, and a timed ban adds its
  // length in seconds: 604800 is 7 * 86400, one week.
  const std::vector<Case> cases = {
      {carl_.get(), Kick{}, ""},
      {erin_.get(), Ban{}, "?ban=true"},
      {dave_.get(), Ban{604800}, "?ban=true&ban_duration_secs=604800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target->username());
    const std::string member = server_path("/members/" + c.target->user_id().to_string());
    const std::size_t commits = count("POST", commits_path());
    ASSERT_EQ(refusal(run(remove_server_member_impl(*ann_, server_.id, c.target->user_id(), c.removal))), "");
    EXPECT_EQ(count("GET", member + "/role"), 0u);
    EXPECT_EQ(count("POST", commits_path()), commits + 1);
    EXPECT_EQ(count("DELETE", server_path("/channels/" + server_.general.to_string() + "/members/" +
                                          c.target->user_id().to_string())),
              1u);
    // count() ignores the query, so the ban parameters are checked on the full target of the last
    // request.
    EXPECT_EQ(node_.last_request(member)->target, member + c.query);
    // 0 and not -1: Ann's device still holds the group, and only the target's leaves are gone.
    EXPECT_EQ(leaves_of(*ann_, server_.general, c.target->username()), 0);
    EXPECT_FALSE(on_server(*c.target));
  }
  EXPECT_EQ(leaves_of(*ann_, server_.general, "bob"), 1);
}

TEST_F(Kicking, RankRuleStopsBeforeTheMemberList) {
  struct Case {
    std::string name;
    Session* target;
    std::optional<std::string> canned_authority;  // the node's reply about the target, when hostile
  };
  const std::vector<Case> cases = {
      {"an equal rank", dave_.get(), std::nullopt},
      {"themself", bob_.get(), std::nullopt},
      {"the owner", ann_.get(), std::nullopt},
      {"a member the node gives no standing", carl_.get(), R"({"authority":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string role_path = server_path("/members/" + c.target->user_id().to_string() + "/role");
    // The canned reply replaces the node's answer for this one path, so Carl, a real member, looks
    // as if he had no standing. A null authority must refuse the ban, not count as the lowest
    // rank.
    if (c.canned_authority) node_.set_reply(role_path, {.body = *c.canned_authority});
    const std::size_t before = request_count();
    EXPECT_EQ(refusal(run(remove_server_member_impl(*bob_, server_.id, c.target->user_id(), Ban{3600}))),
              message("core-remove-server-member-impl-1"));
    // The log ends after the caller's role and the target's role: no member list, channel list or
    // commit follows.
    EXPECT_EQ(requests_since(before), (std::vector<std::string>{"GET " + server_path("/my_role"), "GET " + role_path}));
    if (c.canned_authority) node_.clear_reply(role_path);
    EXPECT_TRUE(on_server(*c.target));
  }
  EXPECT_EQ(leaves_of(*ann_, server_.general, "carl"), 1);
}

TEST_F(Kicking, ModeratorKicksALowerMember) {
  ASSERT_EQ(refusal(run(remove_server_member_impl(*bob_, server_.id, carl_->user_id(), Kick{}))), "");
  EXPECT_EQ(leaves_of(*bob_, server_.general, "carl"), 0);
  EXPECT_FALSE(on_server(*carl_));
  // Ann's device follows Bob's commit.
  EXPECT_TRUE(fetch_texts(*ann_, server_.general).empty());
  // Each device counts leaves in its own copy of the group, so Ann's count drops only once the
  // fetch above has applied Bob's commit.
  EXPECT_EQ(leaves_of(*ann_, server_.general, "carl"), 0);
}

// Ann is the owner, so no rank rule applies, and the refusal comes from the member list with a
// text of its own.
TEST_F(Kicking, TargetOffTheServerIsRefusedBeforeAnyChannel) {
  EXPECT_EQ(refusal(run(remove_server_member_impl(*ann_, server_.id, frank_->user_id(), Kick{}))),
            message("core-remove-server-member-impl-2"));
  EXPECT_EQ(count("GET", server_path("/channels")), 0u);
}

TEST_F(Kicking, ARemovalThatStoppedAfterItsCommitFinishes) {
  {
    // Recreates a removal that stopped halfway: Carl's leaf is committed out of the group, but the
    // node still lists him. The braces release the MLS lock before the kick starts.
    auto held = run(ann_->lock_mls());
    ASSERT_TRUE(held);
    ASSERT_TRUE(run(remove_user_devices(*ann_, *held, server_.general, "carl")));
  }
  // Counted after that first commit, so the equal count below shows that the kick made no second
  // one for a leaf already gone.
  const std::size_t commits = count("POST", commits_path());
  ASSERT_EQ(refusal(run(remove_server_member_impl(*ann_, server_.id, carl_->user_id(), Kick{}))), "");
  EXPECT_EQ(count("POST", commits_path()), commits);
  EXPECT_FALSE(on_server(*carl_));
}

TEST_F(Kicking, PrivateChannelsAreCleanedWhereThisDeviceHoldsTheirGroup) {
  // A private channel whose group Ann's device does not hold is left alone; one whose group it
  // holds loses Erin's devices.
  const common::Uuid elsewhere = make_private_channel(*ann_, server_.id, "no-group-here");
  const common::Uuid anns = make_private_channel(*ann_, server_.id, "staff");
  for (const auto& channel : {elsewhere, anns}) {
    ASSERT_TRUE(call(*ann_, [&](const NodeApi& api, std::string_view token) {
      return post_channel_member(api, token, server_.id, channel, "erin");
    }));
  }
  // Only this channel gets a group on Ann's device. It is Erin's second group after the general
  // channel's, so another of her key packages is claimed.
  make_group(*ann_, anns, {erin_.get()});
  ASSERT_EQ(refusal(run(remove_server_member_impl(*ann_, server_.id, erin_->user_id(), Ban{}))), "");
  EXPECT_EQ(count("GET", "/v1/conversations/" + elsewhere.to_string() + "/members"), 0u);
  EXPECT_EQ(leaves_of(*ann_, anns, "erin"), 0);
  EXPECT_EQ(leaves_of(*ann_, server_.general, "erin"), 0);
  EXPECT_FALSE(on_server(*erin_));
}

}  // namespace
}  // namespace tirna::core::servers_tests

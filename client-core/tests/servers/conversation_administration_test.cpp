// Conversation member administration on the test node: Ann owns a conversation with Bob, its
// moderator, and Carl, a member; Dave is outside it and Frank is no member of anything. The gate
// stops plain members and outsiders before anything else is sent; the role rule stops moderators
// before the group is touched.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "servers_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/servers/conversation_administration.hpp"
#include "tirna/core/servers/listings.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;
using testing::refusal;

// GoogleTest builds a new fixture object for each test, so a removal or role change in one test
// can't reach another. Two records of membership matter here, the node's member list with its
// roles and the group's leaves, and the tests check them separately.
class ConversationAdministration : public testing::ServersTest {
 protected:
  void SetUp() override {
    ServersTest::SetUp();
    ann_ = sign_in("ann", 0x41);
    bob_ = sign_in("bob", 0x42);
    carl_ = sign_in("carl", 0x43);
    dave_ = sign_in("dave", 0x44);
    frank_ = sign_in("frank", 0x46);
    const std::vector<std::string> members = {"bob", "carl"};
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // against a half-built conversation.
    ASSERT_TRUE(call(*ann_, [&](const NodeApi& api, std::string_view token) {
      return post_conversation(api, token, conversation_, members, true);
    }));
    // Carl is given no role, which leaves him the plain member. The group made next starts with
    // one leaf each for Ann, Bob and Carl, the baseline for the later leaf counts.
    ASSERT_TRUE(run(set_member_role(*ann_, conversation_, bob_->user_id(), "moderator")));
    make_group(*ann_, conversation_, {bob_.get(), carl_.get()});
  }

  std::string path(std::string_view rest = "") const {
    return "/v1/conversations/" + conversation_.to_string() + std::string(rest);
  }
  // The result must match the text in the request log exactly, because the tests compare whole
  // strings such as "DELETE " plus this path.
  std::string member_path(const Session& member) const { return path("/members/" + member.user_id().to_string()); }

  std::shared_ptr<Session> ann_, bob_, carl_, dave_, frank_;
  common::Uuid conversation_ = common::Uuid::random_v4();
};

TEST_F(ConversationAdministration, GateStopsMembersAndOutsidersBeforeAnythingElse) {
  const common::Uuid id = conversation_;
  // The operations return different result types, so each lambda reduces its result to the refusal
  // text. Taking the session as a parameter lets the same operation run as Carl and as Frank.
  const std::vector<std::pair<std::string, std::function<std::string(Session&)>>> operations = {
      {"join requests", [&](Session& s) { return refusal(run(list_join_requests(s, id))); }},
      {"decline", [&](Session& s) { return refusal(run(decline_join_request(s, id, 1))); }},
      {"invite", [&](Session& s) { return refusal(run(create_conversation_invite(s, id, {}, {}))); }},
      {"add", [&](Session& s) { return refusal(run(add_member(s, id, "dave"))); }},
      {"remove", [&](Session& s) { return refusal(run(remove_member(s, id, bob_->user_id()))); }},
  };
  for (const auto& [name, operation] : operations) {
    // A member whose role is too low and a user with no role at all get different refusals, so
    // five operations by two callers make ten runs.
    for (const auto& [who, expected] : std::vector<std::pair<Session*, std::string>>{
             {carl_.get(), message("core-require-own-role-at-least-1")},
             {frank_.get(), message("core-require-own-role-at-least-2")}}) {
      SCOPED_TRACE(name + " by " + who->username());
      // Taken just before the operation, so the log since then must hold the role query and
      // nothing else. One extra request of any kind fails the comparison.
      const std::size_t before = request_count();
      EXPECT_EQ(operation(*who), expected);
      EXPECT_EQ(requests_since(before), std::vector<std::string>{"GET " + path("/my_role")});
    }
  }
  // Two of the refused runs tried to remove Bob, yet his leaf is still in the group.
  EXPECT_EQ(leaves_of(*ann_, conversation_, "bob"), 1);
}

TEST_F(ConversationAdministration, ModeratorsCannotRemoveTheOwnerModeratorsOrUnknownStanding) {
  struct Case {
    std::string name;
    Session* target;
    std::optional<std::string> canned_role;  // the node's reply about the target, when hostile
  };
  // The first three cases use the node's own answer about the target. The fourth overrides it with
  // a null role for Carl, which must be refused like an owner's or a moderator's role, not taken
  // for a plain member's.
  const std::vector<Case> cases = {
      {"the owner", ann_.get(), std::nullopt},
      {"themself, a moderator", bob_.get(), std::nullopt},
      {"someone outside the conversation", frank_.get(), std::nullopt},
      {"a member the node gives no role", carl_.get(), R"({"role":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.canned_role) node_.set_reply(member_path(*c.target) + "/role", {.body = *c.canned_role});
    const std::size_t before = request_count();
    EXPECT_EQ(refusal(run(remove_member(*bob_, conversation_, c.target->user_id()))),
              message("core-remove-member-1"));
    // The order counts: the caller's own role is asked first, then the target's. No DELETE and no
    // group message may follow.
    EXPECT_EQ(requests_since(before),
              (std::vector<std::string>{"GET " + path("/my_role"), "GET " + member_path(*c.target) + "/role"}));
    // Puts the node's real answer back, so the canned role can't leak into a later case.
    if (c.canned_role) node_.clear_reply(member_path(*c.target) + "/role");
  }
  // Read from Bob's side, since he made the attempts and a commit applied only locally would show
  // in his state.
  for (const char* user : {"ann", "bob", "carl"}) EXPECT_EQ(leaves_of(*bob_, conversation_, user), 1) << user;
}

TEST_F(ConversationAdministration, OwnerRemovesAModeratorWithoutAskingTheirRole) {
  const std::size_t before = request_count();
  ASSERT_EQ(refusal(run(remove_member(*ann_, conversation_, bob_->user_id()))), "");
  // SetUp set Bob's role on this same path, so the check counts only GET requests.
  EXPECT_EQ(count("GET", member_path(*bob_) + "/role"), 0u);
  const auto seen = requests_since(before);
  // The DELETE must come last, after whatever else the removal sends.
  EXPECT_EQ(seen.back(), "DELETE " + member_path(*bob_));
  EXPECT_EQ(leaves_of(*ann_, conversation_, "bob"), 0);
  EXPECT_EQ(leaves_of(*ann_, conversation_, "carl"), 1);
  // Carl follows the commit.
  EXPECT_TRUE(fetch_texts(*carl_, conversation_).empty());
  // Holds only after the fetch above, which is what brings Carl's copy of the group up to date.
  EXPECT_EQ(leaves_of(*carl_, conversation_, "bob"), 0);
  auto members = call(*ann_, [&](const NodeApi& api, std::string_view token) {
    return get_member_list(api, token, conversation_);
  });
  ASSERT_TRUE(members);
  // Three members less Bob leaves Ann and Carl in the node's own list, apart from the group's
  // leaves.
  EXPECT_EQ(members->size(), 2u);
}

TEST_F(ConversationAdministration, ModeratorAddsAUserTypedAsAnAddressOfThisNode) {
  const std::size_t before = request_count();
  // Another node's name is refused locally, so the request count stays as it was.
  EXPECT_EQ(refusal(run(add_member(*bob_, conversation_, "dave@elsewhere.example"))), message("core-foreign-node"));
  EXPECT_EQ(request_count(), before);

  // Spaces, leading @ signs, this node's name and upper case all go, so "  @@Dave@TestNode " is
  // posted as "dave".
  ASSERT_EQ(refusal(run(add_member(*bob_, conversation_, "  @@Dave@TestNode "))), "");
  const auto posted = node_.last_request(path("/members"));
  ASSERT_TRUE(posted);
  EXPECT_EQ(nlohmann::json::parse(posted->body), nlohmann::json::parse(R"({"username":"dave"})"));
  EXPECT_EQ(leaves_of(*bob_, conversation_, "dave"), 1);
  auto waiting = call(*dave_, [&](const NodeApi& api, std::string_view token) {
    return get_pending_welcomes(api, token, dave_->device_id());
  });
  ASSERT_TRUE(waiting);
  // Dave has fetched nothing yet, so the one welcome for his device is still waiting on the node.
  ASSERT_EQ(waiting->size(), 1u);
  EXPECT_EQ((*waiting)[0].conversation_id, conversation_);

  // Every device of Dave's is in the group already: nothing to invite, no commit.
  const std::size_t posts = count("POST", path("/messages"));
  EXPECT_EQ(refusal(run(add_member(*bob_, conversation_, "dave"))),
            message("core-claim-device-key-packages-1", {{"username", std::string("dave")}}));
  EXPECT_EQ(count("POST", path("/messages")), posts);
}

TEST_F(ConversationAdministration, RoleChangesGoUngatedWithTheTextUnchanged) {
  const std::size_t gates = count("GET", path("/my_role"));
  ASSERT_TRUE(run(set_member_role(*ann_, conversation_, carl_->user_id(), "moderator")));
  // Bob reads the role back, which shows that the node stored it and not just Ann's session.
  auto role = call(*bob_, [&](const NodeApi& api, std::string_view token) {
    return get_conversation_member_role(api, token, conversation_, carl_->user_id());
  });
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, "moderator");

  // Unlike a typed username, the role is neither trimmed nor lower-cased. The node gets "
  // Moderator" as it stands and refuses it, hence the HttpError inside the error.
  const auto odd = run(set_member_role(*ann_, conversation_, carl_->user_id(), " Moderator"));
  ASSERT_FALSE(odd);
  EXPECT_NE(odd.error().find<HttpError>(), nullptr);
  EXPECT_EQ(nlohmann::json::parse(node_.last_request(member_path(*carl_) + "/role")->body),
            nlohmann::json::parse(R"({"role":" Moderator"})"));
  // Neither the accepted change nor the refused one asked for the caller's own role.
  EXPECT_EQ(count("GET", path("/my_role")), gates);
}

TEST_F(ConversationAdministration, InviteJoinRequestAndDecline) {
  const auto invite = run(create_conversation_invite(*bob_, conversation_, std::nullopt, std::nullopt));
  ASSERT_TRUE(invite) << invite.error().text();
  // Unset limits must go out as explicit nulls. A body that left the keys out would not compare
  // equal.
  EXPECT_EQ(nlohmann::json::parse(node_.last_request(path("/invites"))->body),
            nlohmann::json::parse(R"({"expires_at":null,"max_uses":null})"));
  // Using the invite only files a request: Frank shows up in the list below and can still be
  // declined.
  ASSERT_TRUE(call(*frank_, [&](const NodeApi& api, std::string_view token) {
    return post_conversation_invite_request(api, token, *invite);
  }));
  const auto listed = run(list_join_requests(*ann_, conversation_));
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].username, "frank");
  EXPECT_EQ((*listed)[0].user_id, frank_->user_id());
  // Declining takes the id of the request, not of the user, so the listing has to come first. Ann
  // lists and Bob declines, so both the owner and a moderator pass the gate.
  ASSERT_TRUE(run(decline_join_request(*bob_, conversation_, (*listed)[0].id)));
  const auto after = run(list_join_requests(*bob_, conversation_));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

}  // namespace
}  // namespace tirna::core::servers_tests

// Server gates and administration on the test node: what each operation sends after its gate and
// its rank rules, and that a refusal sends nothing further. Ann owns the server; Bob manages it
// (roles, invite and kick at rank 10); Dave helps at rank 5; Carl holds only the default role;
// Frank is not a member.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "servers_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/server_administration.hpp"
#include "tirna/core/servers/server_removal.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;
using testing::refusal;

// Each test starts from the same ranks: Bob at 10, Dave at 5 and a spare role at 9. An operation
// is judged by its result and by what it added to the node's request log.
class ServerAdministration : public testing::ServersTest {
 protected:
  void SetUp() override {
    ServersTest::SetUp();
    // The 0 skips publishing key packages, since no test here makes an MLS group. Each sign-in is
    // one login request, which the last test's total of six relies on.
    ann_ = sign_in("ann", 0x41, 0);
    bob_ = sign_in("bob", 0x42, 0);
    carl_ = sign_in("carl", 0x43, 0);
    dave_ = sign_in("dave", 0x44, 0);
    frank_ = sign_in("frank", 0x46, 0);
    server_ = make_server(*ann_);
    for (auto* user : {bob_.get(), carl_.get(), dave_.get()}) add_to_server(*ann_, server_.id, *user, {});
    manager_role_ = give_role(*ann_, server_.id, "manager", 8 | 1 | 2, 10, {bob_.get()});
    helper_role_ = give_role(*ann_, server_.id, "helper", 0, 5, {dave_.get()});
    // Held by nobody. Rank 9 is just below Bob's 10, so he may hand this role out and delete it.
    low_role_ = give_role(*ann_, server_.id, "low", 0, 9, {});
  }

  std::string roles_path() const { return "/v1/servers/" + server_.id.to_string() + "/roles"; }
  std::string member_role_path(const Session& member) const {
    return "/v1/servers/" + server_.id.to_string() + "/members/" + member.user_id().to_string() + "/role";
  }
  // Reads the node's current list as Ann. A failed listing and an absent user both give -1, which
  // matches none of the ranks the tests expect.
  std::int32_t rank_of(const Session& member) {
    auto members = run(list_server_members(*ann_, server_.id));
    if (!members) return -1;
    const auto found = std::ranges::find(*members, member.user_id(), &ServerMember::user_id);
    return found == members->end() ? -1 : found->rank;
  }

  std::shared_ptr<Session> ann_, bob_, carl_, dave_, frank_;
  NewServer server_;
  common::Uuid manager_role_, helper_role_, low_role_;
};

// The gate is one question to the node about the caller's own role. Each operation in the table
// must stop on that answer, so the log shows a single GET.
TEST_F(ServerAdministration, GatesRefuseBeforeAnythingElseIsSent) {
  const common::Uuid server = server_.id;
  const std::vector<std::pair<std::string, std::function<std::string(Session&)>>> operations = {
      {"create role", [&](Session& s) { return refusal(run(create_server_role(s, server, "x", {}, 0))); }},
      {"remove role", [&](Session& s) { return refusal(run(remove_server_role(s, server, low_role_))); }},
      {"set role",
       [&](Session& s) { return refusal(run(set_server_member_role(s, server, dave_->user_id(), low_role_))); }},
      {"decline", [&](Session& s) { return refusal(run(decline_server_join_request(s, server, 1))); }},
      {"invite", [&](Session& s) { return refusal(run(create_server_invite(s, server, {}, {}))); }},
      {"join requests", [&](Session& s) { return refusal(run(list_server_join_requests(s, server))); }},
      {"kick", [&](Session& s) { return refusal(run(remove_server_member_impl(s, server, dave_->user_id(), Kick{}))); }},
  };
  for (const auto& [name, operation] : operations) {
    // Two different refusals: Carl is a member whose role lacks the right, Frank has no standing
    // on the server at all.
    for (const auto& [who, expected] : std::vector<std::pair<Session*, std::string>>{
             {carl_.get(), message("core-require-own-server-permission-1")},
             {frank_.get(), message("core-require-own-server-permission-2")}}) {
      SCOPED_TRACE(name + " by " + who->username());
      const std::size_t before = request_count();
      EXPECT_EQ(operation(*who), expected);
      EXPECT_EQ(requests_since(before), std::vector<std::string>{"GET /v1/servers/" + server.to_string() + "/my_role"});
    }
  }
}

TEST_F(ServerAdministration, NewRolesRankBelowTheCreatorAndHoldOnlyItsRights) {
  struct Case {
    Session* by;
    std::uint32_t permissions;
    std::int32_t rank;
    std::string expected;  // empty: created
  };
  // Bob holds 8|1|2 = 11 at rank 10. 8|2 lies within 11 and 9 is below 10, so that role is made.
  // Ranks 10 and 11 fail because a new rank must be strictly lower. 16 and the top bit are not in
  // 11, so they fail although rank 3 is fine. Ann, as owner, is bound by neither limit.
  const std::vector<Case> cases = {
      {bob_.get(), 8 | 2, 9, ""},
      {bob_.get(), 0, 10, message("core-create-server-role-1")},
      {bob_.get(), 0, 11, message("core-create-server-role-1")},
      {bob_.get(), 16, 3, message("core-create-server-role-2")},
      {bob_.get(), 0x80000000u, 3, message("core-create-server-role-2")},
      {ann_.get(), 0xffffffffu, 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.by->username() << " " << c.permissions << "/" << c.rank);
    const std::size_t posts = count("POST", roles_path());
    const auto created = run(create_server_role(*c.by, server_.id, "new", ServerPermissions{c.permissions}, c.rank));
    if (c.expected.empty()) {
      ASSERT_TRUE(created) << created.error().text();
      auto roles = run(list_server_roles(*ann_, server_.id));
      ASSERT_TRUE(roles);
      // Found by the returned id, because more than one case creates a role named "new".
      const auto role = std::ranges::find(*roles, *created, &ServerRoleInfo::id);
      ASSERT_NE(role, roles->end());
      EXPECT_EQ(role->rank, c.rank);
      EXPECT_EQ(role->permissions, ServerPermissions{c.permissions}.wire());
    } else {
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error().text(), c.expected);
      EXPECT_EQ(count("POST", roles_path()), posts);
    }
  }
}

// The checks run in a fixed order: the target's standing, then the role list, then the PATCH.
// roles_listed records how far a case gets before it is refused.
TEST_F(ServerAdministration, MemberRulesComeBeforeTheRoleList) {
  const common::Uuid unlisted = common::Uuid::random_v4();
  struct Case {
    std::string name;
    Session* by;
    Session* target;
    common::Uuid role;
    std::string expected;
    bool roles_listed;
  };
  const std::string over = message("core-remove-server-member-impl-1");
  const std::string assign = message("core-set-server-member-role-1");
  // The first four cases fail on the target, so the role list is not fetched. The next two get
  // past Dave at rank 5 and fail on the role: the manager role's 10 is not below Bob's 10, and an
  // unlisted id gets the same refusal. The last two change state, taking Dave to 9 and Carl to 10,
  // which the end of the test reads back.
  const std::vector<Case> cases = {
      {"the owner as target", bob_.get(), ann_.get(), low_role_, over, false},
      {"the owner on themself", ann_.get(), ann_.get(), low_role_, over, false},
      {"equal rank: themself", bob_.get(), bob_.get(), low_role_, over, false},
      {"no standing on the server", bob_.get(), frank_.get(), low_role_, over, false},
      {"a role at the caller's rank", bob_.get(), dave_.get(), manager_role_, assign, true},
      {"a role not listed", bob_.get(), dave_.get(), unlisted, assign, true},
      {"a lower role to a lower member", bob_.get(), dave_.get(), low_role_, "", true},
      {"the owner hands out any role", ann_.get(), carl_.get(), manager_role_, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t role_lists = count("GET", roles_path());
    const std::size_t target_asks = count("GET", member_role_path(*c.target));
    const std::size_t patches = count("PATCH", member_role_path(*c.target));
    const auto result = run(set_server_member_role(*c.by, server_.id, c.target->user_id(), c.role));
    // The target is asked about once in every case, even when the caller is the owner.
    EXPECT_EQ(count("GET", member_role_path(*c.target)), target_asks + 1);
    EXPECT_EQ(count("GET", roles_path()), role_lists + (c.roles_listed ? 1 : 0));
    if (c.expected.empty()) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(count("PATCH", member_role_path(*c.target)), patches + 1);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.expected);
      EXPECT_EQ(count("PATCH", member_role_path(*c.target)), patches);
    }
  }
  EXPECT_EQ(rank_of(*dave_), 9);
  EXPECT_EQ(rank_of(*carl_), 10);
}

// Unlike creating or assigning a role, deletion has no rank check on the client. Bob passes the
// gate, and the DELETE goes out even for a role at rank 20.
TEST_F(ServerAdministration, RoleDeletionIsLeftToTheNode) {
  const common::Uuid high = give_role(*ann_, server_.id, "high", 0, 20, {});
  const auto refused = run(remove_server_role(*bob_, server_.id, high));
  ASSERT_FALSE(refused);
  // Finding an HttpError shows that the refusal came from the node's reply and not from a local
  // rule with its own message.
  const auto* http = refused.error().find<HttpError>();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->status(), 403);
  EXPECT_EQ(count("DELETE", roles_path() + "/" + high.to_string()), 1u);
  ASSERT_TRUE(run(remove_server_role(*bob_, server_.id, low_role_)));
  auto roles = run(list_server_roles(*bob_, server_.id));
  ASSERT_TRUE(roles);
  EXPECT_EQ(std::ranges::find(*roles, low_role_, &ServerRoleInfo::id), roles->end());
}

TEST_F(ServerAdministration, InviteJoinRequestAndDecline) {
  const auto invite = run(create_server_invite(*bob_, server_.id, std::nullopt, std::nullopt));
  ASSERT_TRUE(invite) << invite.error().text();
  const auto sent = node_.last_request("/v1/servers/" + server_.id.to_string() + "/invites");
  ASSERT_TRUE(sent);
  // Limits that are not given travel as explicit nulls, not as missing keys. Parsing both sides
  // keeps key order and spacing out of the comparison.
  EXPECT_EQ(nlohmann::json::parse(sent->body), nlohmann::json::parse(R"({"expires_at":null,"max_uses":null})"));

  ASSERT_TRUE(run(request_server_join(*frank_, *invite)));
  const auto listed = run(list_server_join_requests(*bob_, server_.id));
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].user_id, frank_->user_id());
  EXPECT_EQ((*listed)[0].username, "frank");
  // The owner passes the invite gate although the default role holds no rights.
  const auto by_owner = run(list_server_join_requests(*ann_, server_.id));
  ASSERT_TRUE(by_owner);
  EXPECT_EQ(*by_owner, *listed);

  ASSERT_TRUE(run(decline_server_join_request(*bob_, server_.id, (*listed)[0].id)));
  const auto after = run(list_server_join_requests(*bob_, server_.id));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

TEST_F(ServerAdministration, AnExpiredTokenIsRenewedOnceForTheGateAndTheListing) {
  ASSERT_TRUE(run(create_server_invite(*bob_, server_.id, std::nullopt, 1)));
  // The gate and the listing are two authenticated requests. The first has to renew the expired
  // token and the second must use the new one; a renewal for each would make seven logins.
  node_.expire_tokens("bob");
  const auto listed = run(list_server_join_requests(*bob_, server_.id));
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(count("POST", "/v1/identity/login"), 6u);  // five sign-ins, then Bob's one renewal
}

}  // namespace
}  // namespace tirna::core::servers_tests

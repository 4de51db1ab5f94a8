// The node administration pages: only for administrators; the statistics count what the node
// holds, and a disabled account is refused until it is enabled again.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

class Administration : public NodeTest {
 protected:
  void SetUp() override {
    admin = sign_up("ruth");
    // Has to follow the sign-up, since set_admin throws for an account that does not exist.
    node_.set_admin("ruth");
    alice = sign_up("alice");
  }
  Account admin, alice;
};

TEST_F(Administration, ThePagesAreForAdministratorsAndCountWhatTheNodeHolds) {
  for (const char* page : {"/v1/admin/stats", "/v1/admin/health", "/v1/admin/users"}) {
    EXPECT_EQ(get(page, alice.token).code(), "forbidden") << page;
  }
  // The target is the administrator's own account, so a request wrongly let through would also
  // break the calls made with admin.token below.
  EXPECT_EQ(post("/v1/admin/users/" + str(admin.id) + "/disable", json::object(), alice.token).code(), "forbidden");

  ASSERT_EQ(post("/v1/servers", {{"channel_id", str(common::Uuid::random_v4())}, {"first_channel_name", nullptr},
                                 {"name", "Guild"}, {"server_id", str(common::Uuid::random_v4())}},
                 alice.token)
                .status,
            204);
  const json stats = get("/v1/admin/stats", admin.token).value();
  EXPECT_EQ(stats.at("users"), 2);
  EXPECT_EQ(stats.at("active_users_7d"), 2);
  EXPECT_EQ(stats.at("servers"), 1);
  // The test opens no conversation itself: the one counted comes with the server's first channel.
  EXPECT_EQ(stats.at("conversations"), 1);
  EXPECT_EQ(stats.at("messages"), 0);
  EXPECT_EQ(get("/v1/admin/health", admin.token).value().at("turn"), "not_configured");
}

TEST_F(Administration, ADisabledAccountIsRefusedUntilEnabled) {
  const std::string account = "/v1/admin/users/" + str(alice.id);
  ASSERT_EQ(post(account + "/disable", json::object(), admin.token).status, 204);
  // The token is not withdrawn; the refusal names the disabled account. The same token works again
  // below once the account is enabled.
  EXPECT_EQ(get("/v1/blocks", alice.token).code(), "account_disabled");
  const json users = get("/v1/admin/users", admin.token).value();
  ASSERT_EQ(users.size(), 2u);
  for (const json& user : users) {
    // Comparing two booleans checks both directions at once: alice must have a time in disabled_at
    // and ruth must not.
    EXPECT_EQ(user.at("disabled_at").is_string(), user.at("username") == "alice") << user.dump();
    EXPECT_EQ(user.at("is_admin"), user.at("username") == "ruth") << user.dump();
  }

  ASSERT_EQ(post(account + "/enable", json::object(), admin.token).status, 204);
  EXPECT_EQ(get("/v1/blocks", alice.token).status, 200);
  // An id that belongs to no account gives 404, also for an administrator.
  EXPECT_EQ(post("/v1/admin/users/" + str(common::Uuid::random_v4()) + "/disable", json::object(), admin.token).status,
            404);
}

}  // namespace
}  // namespace tirna::testnode

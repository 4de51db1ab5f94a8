// The listings and the gates against replies the node is made to give: how each reply is read,
// what reaches the display-name cache, and that a refused request is passed on unchanged.

#include <gtest/gtest.h>

#include "servers_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/pinned_names.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;

// Gives the listing and gate functions hand-written replies and checks what they make of them. A
// test sets the reply for a path on node_ and then runs the function on session_, so the reply has
// to be in place before the call; setting the same path again replaces its earlier answer. Within
// a test the session keeps its display-name cache and the names it has already seen, and the two
// member tests rely on that by checking what a second request changes or leaves alone.
const common::Uuid kServer = *common::Uuid::parse("5e5e5e5e-0000-4000-8000-000000000001");
const common::Uuid kChat = *common::Uuid::parse("c4a7c4a7-0000-4000-8000-000000000002");
const common::Uuid kBob = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const common::Uuid kCarl = *common::Uuid::parse("cccccccc-0000-4000-8000-000000000003");

class CannedReplies : public testing::ServersTest {
 protected:
  // Overriding SetUp replaces the base fixture's version, so that one is called by hand, before
  // the session is made.
  void SetUp() override {
    ServersTest::SetUp();
    session_ = unsigned_session("ann");
  }
  // The parts are joined without a separator, so rest has to begin with a slash, as in "/members".
  std::string server_path(std::string_view rest) const { return "/v1/servers/" + kServer.to_string() + std::string(rest); }
  std::string chat_path(std::string_view rest) const { return "/v1/conversations/" + kChat.to_string() + std::string(rest); }

  std::shared_ptr<Session> session_;
};

// The display argument goes in as raw JSON, so the caller supplies the quotes: R"("Bob")" gives a
// string and null gives a JSON null. The name is quoted here but not escaped, so it must hold no
// quotes or backslashes. kServer's id serves as the role id because these tests need only a
// well-formed value there.
std::string member_json(const common::Uuid& id, std::string_view name, std::string_view display) {
  return R"({"user_id":")" + id.to_string() + R"(","username":")" + std::string(name) + R"(","display_name":)" +
         std::string(display) + R"(,"roleId":")" + kServer.to_string() +
         R"(","roleName":"member","permissions":0,"rank":0,"isOwner":false})";
}

TEST_F(CannedReplies, ServerMembersRefreshTheDisplayNameCacheOnlyOnSuccess) {
  const common::Uuid kAnn = session_->user_id();
  // The cache starts with a name for all three accounts, so both a wrongly cleared entry and a
  // properly removed one show up below.
  const std::vector<std::pair<common::Uuid, std::optional<std::string>>> earlier = {
      {kAnn, "old ann"}, {kBob, "old bob"}, {kCarl, "carl"}};
  cache_display_name(*session_, earlier);

  // A failed request must leave the cache as it was; clearing it before the reply is known to be
  // good would lose "old bob".
  node_.set_reply(server_path("/members"), {.status = 500, .body = R"({"code":"internal"})"});
  ASSERT_FALSE(run(list_server_members(*session_, kServer)));
  EXPECT_EQ(display_name_cache(*session_).at(kBob), "old bob");

  // Ann's empty name is a name; Bob's null removes his; Carl listed twice: the later entry decides.
  node_.set_reply(server_path("/members"),
                  {.body = "[" + member_json(kAnn, "ann", R"("")") + "," + member_json(kBob, "bob", "null") + "," +
                           member_json(kCarl, "carl", R"("Carl")") + "," + member_json(kCarl, "carl", R"("C.")") +
                           "]"});
  const auto members = run(list_server_members(*session_, kServer));
  ASSERT_TRUE(members) << members.error().text();
  // The list itself keeps both of Carl's entries, hence four; only the cache reduces them to one.
  EXPECT_EQ(members->size(), 4u);
  const auto cache = display_name_cache(*session_);
  EXPECT_EQ(cache.at(kAnn), "");
  EXPECT_FALSE(cache.contains(kBob));
  EXPECT_EQ(cache.at(kCarl), "C.");
}

// The node lists Carl's id under Bob's name once Bob's has been seen: the list is refused whole, so
// no name, role or ban shown for the server can point at the wrong account.
TEST_F(CannedReplies, AServerMemberListContradictingThePinnedNamesIsRefused) {
  // The first listing is accepted, which ties bob to kBob and carl to kCarl and caches "Carl" for
  // the latter.
  node_.set_reply(server_path("/members"), {.body = "[" + member_json(kBob, "bob", R"("Bob")") + "," +
                                                    member_json(kCarl, "carl", R"("Carl")") + "]"});
  ASSERT_TRUE(run(list_server_members(*session_, kServer)));

  // One entry is enough to clash: the name bob now carries kCarl's id, though it was seen with
  // kBob's.
  node_.set_reply(server_path("/members"), {.body = "[" + member_json(kCarl, "bob", R"("Bob")") + "]"});
  const auto swapped = run(list_server_members(*session_, kServer));
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().find<NamesContradicted>(), nullptr) << swapped.error().text();
  // Checking the names has to come before filling the cache; the other way round, the refused
  // entry would have left "Bob" under kCarl.
  EXPECT_EQ(display_name_cache(*session_).at(kCarl), "Carl");
}

// Both functions ask for the same path, so one reply serves two requests. A null name and an
// absent one both read as empty, and a channel without slowModeSecs gets no entry in the slow-mode
// map. kServer doubles as the second channel's id, which only has to differ from kChat.
TEST_F(CannedReplies, ChannelsAndSlowModesAreReadFromOneListing) {
  node_.set_reply(server_path("/channels"),
                  {.body = R"([{"id":")" + kChat.to_string() + R"(","name":null,"isPrivate":true,"slowModeSecs":15},)"
                           R"({"id":")" + kServer.to_string() + R"(","isPrivate":false}])"});
  const auto channels = run(list_channels(*session_, kServer));
  ASSERT_TRUE(channels) << channels.error().text();
  EXPECT_EQ(*channels, (std::vector<ChannelInfo>{{kChat, "", true}, {kServer, "", false}}));
  const auto slow = run(slow_mode_by_channel(*session_, kServer));
  ASSERT_TRUE(slow);
  EXPECT_EQ(*slow, (SlowModeMap{{kChat, 15}}));
}

TEST_F(CannedReplies, ReportsOfAServerOrOfTheWholeNode) {
  const std::string report = R"([{"id":7,"conversation_id":")" + kChat.to_string() +
                             R"(","message_id":3,"text":"spam","created_at":"2026-01-01T00:00:00Z"}])";
  // The two paths answer differently, one report against none, so a request sent to the wrong path
  // fails the size checks below.
  node_.set_reply("/v1/admin/reports", {.body = report});
  node_.set_reply(server_path("/reports"), {.body = "[]"});
  const auto all = run(list_reports(*session_, std::nullopt));
  ASSERT_TRUE(all) << all.error().text();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].id, 7);
  const auto of_server = run(list_reports(*session_, kServer));
  ASSERT_TRUE(of_server);
  EXPECT_TRUE(of_server->empty());
}

TEST_F(CannedReplies, GatesReadNoStandingAsNotAMemberAndPassRefusalsOn) {
  struct Case {
    std::string body;
    int status;
    std::string expected;  // empty: the node's refusal comes back unchanged
  };
  // A reply of 200 with a null or absent role means no standing and gives message 2, while a known
  // but too low role gives message 1. The 403 and 404 rows must come back as an HttpError with the
  // same status, not turned into either message.
  const std::vector<Case> role_cases = {
      {R"({"role":null})", 200, message("core-require-own-role-at-least-2")},
      {R"({})", 200, message("core-require-own-role-at-least-2")},
      {R"({"role":"member"})", 200, message("core-require-own-role-at-least-1")},
      {R"({"code":"not_found"})", 404, ""},
      {R"({"code":"not_member"})", 403, ""},
  };
  for (const auto& c : role_cases) {
    SCOPED_TRACE(c.body);
    node_.set_reply(chat_path("/my_role"), {.status = c.status, .body = c.body});
    const auto result = run(require_own_role_at_least(*session_, kChat, "moderator"));
    ASSERT_FALSE(result);
    if (c.expected.empty()) {
      ASSERT_NE(result.error().find<HttpError>(), nullptr);
      EXPECT_EQ(result.error().find<HttpError>()->status(), c.status);
    } else {
      EXPECT_EQ(result.error().text(), c.expected);
    }
  }
  // The server gate draws the same line: a null or absent authority is message 2, and a 404 stays
  // an HttpError.
  const std::vector<Case> authority_cases = {
      {R"({"authority":null})", 200, message("core-require-own-server-permission-2")},
      {R"({})", 200, message("core-require-own-server-permission-2")},
      {R"({"code":"not_found"})", 404, ""},
  };
  for (const auto& c : authority_cases) {
    SCOPED_TRACE(c.body);
    node_.set_reply(server_path("/my_role"), {.status = c.status, .body = c.body});
    const auto result = run(require_own_server_permission(*session_, kServer, permission::invite));
    ASSERT_FALSE(result);
    if (c.expected.empty()) {
      ASSERT_NE(result.error().find<HttpError>(), nullptr);
      EXPECT_EQ(result.error().find<HttpError>()->status(), c.status);
    } else {
      EXPECT_EQ(result.error().text(), c.expected);
    }
  }
  // Bit 31 arrives as a negative number and counts like any other bit.
  node_.set_reply(server_path("/my_role"),
                  {.body = R"({"authority":{"roleId":")" + kServer.to_string() +
                           R"(","roleName":"odd","isOwner":false,"permissions":-2147483646,"rank":4}})"});
  // As a bit pattern -2147483646 is 0x80000002, that is bit 31 and the bit of value 2. The kick
  // gate finds its bit there and hands back the authority, rank included; the invite gate, given
  // the same reply, finds none and refuses with message 1.
  const auto kick = run(require_own_server_permission(*session_, kServer, permission::kick));
  ASSERT_TRUE(kick) << kick.error().text();
  EXPECT_EQ(kick->rank, 4);
  EXPECT_EQ(run(require_own_server_permission(*session_, kServer, permission::invite)).error().text(),
            message("core-require-own-server-permission-1"));
}

}  // namespace
}  // namespace tirna::core::servers_tests

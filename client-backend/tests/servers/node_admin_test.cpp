// The node administration screen's commands: the probe, and the changes the window asks for,
// held to the administration API before anything is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "servers_fixture.hpp"

namespace tirna::backend::testing::servers_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// The next event, which must be the marker's answer: nothing else came before it.
void expect_nothing_more(WindowUser& someone) {
  // The marker is sent after the commands under test, so an event of theirs still in the queue
  // would be read in place of its answer. This shows that nothing came without waiting for a time
  // limit to pass.
  someone.send(marker_command());
  EXPECT_TRUE(is_marker_answer(someone.window.next()));
}

// Both users get the same event. Its optional part is unset for a plain user, which is an answer
// and not an error, and filled with the pages for an administrator.
TEST_F(ServersTest, TheProbeReportsNoDataToOthersAndEveryPageToAnAdministrator) {
  auto plain = user("gus");
  plain->send(C::ProbeNodeAdmin{});
  EXPECT_FALSE(plain->window.next_as<E::NodeAdmin>().admin);
  expect_nothing_more(*plain);

  auto admin = user("hal");
  node_->set_admin(admin->name);
  // One page is refused to show that the others still arrive. The failed one becomes the JSON text
  // "null", so the field can be parsed like the rest.
  node_->add_fault("/v1/admin/health", testnode::Fault::refuse(500, "{}"));
  admin->send(C::ProbeNodeAdmin{});
  auto pages = admin->window.next_as<E::NodeAdmin>().admin;
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->health, "null");
  // At least two, the two users made here. The node is shared by the program's tests, so there may
  // be more.
  EXPECT_GE(nlohmann::json::parse(pages->stats).at("users"), 2);
  const auto users = nlohmann::json::parse(pages->users);
  EXPECT_TRUE(std::ranges::any_of(users, [&](const auto& user) { return user.at("username") == admin->name; }));
  EXPECT_EQ(nlohmann::json::parse(pages->settings).at("path"), "/v1/admin/settings") << "a page the node only echoes";
  EXPECT_TRUE(nlohmann::json::parse(pages->reports).is_array());
  expect_nothing_more(*admin);
}

// A change that succeeds is followed by a new probe, so the screen shows the node's new state. A
// refused one brings only the error.
TEST_F(ServersTest, AnAdministrationChangeIsFollowedByAFreshProbe) {
  auto admin = user("ida");
  node_->set_admin(admin->name);
  // The reply is set under /v1/admin/invites while the command names /admin/invites: the version
  // prefix is put in front on sending. The link in the reply is passed on by itself, ahead of the
  // probe.
  node_->set_reply("/v1/admin/invites", {.body = R"({"link":"http://127.0.0.1/invite/abc"})"});
  admin->send(C::AdminRequest{"POST", "/admin/invites", R"({"max_uses":1,"valid_days":7,"grants_admin":false})"});
  EXPECT_EQ(admin->window.next_as<E::AdminResponse>().response, "http://127.0.0.1/invite/abc");
  EXPECT_TRUE(admin->window.next_as<E::NodeAdmin>().admin);
  // The node outlives this test, so the fixed reply is taken away again.
  node_->clear_reply("/v1/admin/invites");

  admin->send(C::AdminRequest{"PUT", "/admin/settings", R"({"registration_mode":"invite"})"});
  EXPECT_TRUE(admin->window.next_as<E::NodeAdmin>().admin) << "an echo without a link";
  auto echoed = node_->last_request("/v1/admin/settings");
  ASSERT_TRUE(echoed);

  node_->add_fault("/v1/admin/settings", testnode::Fault::refuse(403, R"({"code":"forbidden"})"));
  admin->send(C::AdminRequest{"PUT", "/admin/settings", R"({"registration_mode":"closed"})"});
  admin->window.next_as<E::Error>();
  expect_nothing_more(*admin);
}

TEST_F(ServersTest, RequestsOutsideTheAdministrationApiAreRefusedUnsent) {
  auto admin = user("jon");
  node_->set_admin(admin->name);
  // Dot segments leave the /admin path, plainly or as %2E. The other entries have a path outside
  // it, an unsupported or lower-case method, a query, a fragment, an encoded question mark (%3F),
  // or a doubly encoded one: %2523 decodes to %23 and then to #. The last shows that /admin must
  // be a whole segment.
  const std::pair<std::string, std::string> refused[] = {
      {"GET", "/admin/../v1/account"},     {"DELETE", "/admin/%2E%2e/v1/account"}, {"POST", "/v1/account/delete"},
      {"TRACE", "/admin/settings"},        {"get", "/admin/settings"},             {"GET", "/admin/users?page=2"},
      {"GET", "/admin/users#top"},         {"GET", "/admin/users%3Fpage=2"},       {"GET", "/admin/users%2523"},
      {"GET", "/administrator/settings"},
  };
  const std::size_t before = request_count(*node_);
  for (const auto& [method, path] : refused) {
    admin->send(C::AdminRequest{method, path, std::nullopt});
    EXPECT_EQ(admin->window.next_as<E::Error>().text.id(), "gui-backend-admin-request-1") << method << " " << path;
  }
  // Other requests of the signed-in user may be in the log, so only the two prefixes that these
  // paths aim at are ruled out.
  for (const auto& seen : requests_since(*node_, before)) {
    EXPECT_FALSE(seen.target.starts_with("/v1/admin") || seen.target.starts_with("/v1/account")) << seen.target;
  }
}

}  // namespace
}  // namespace tirna::backend::testing::servers_tests

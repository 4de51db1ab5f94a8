/*
 * Compares the requests that the admin builders return with literal methods, paths and JSON
 * bodies; no window, backend or node takes part. The first test parses the bodies before
 * comparing, so key order and spacing do not count. The second pins how an account id is
 * percent-encoded into its path, and the third what the JSON readers give for a wrong kind: 0 for
 * a report id, nullopt for a text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "admin/admin_requests.hpp"

namespace tirna::gui::admin_tests {
namespace {

using nlohmann::json;

// No body stays nullopt, which differs from a body holding JSON null. A body that is not JSON
// makes parse throw, which fails the test.
std::optional<json> body_of(const AdminRequest& r) {
  if (!r.body) return std::nullopt;
  return json::parse(*r.body);
}

TEST(AdminRequests, MethodPathAndBodyOfEveryAction) {
  struct Case {
    const char* name;
    AdminRequest request;
    std::string method, path;
    std::optional<json> body;
  };
  const std::string id = "5f0c2a9e-1b7d-4c3e-9a8b-2d6e4f1a0b3c";
  const std::vector<Case> cases = {
      {"open registration", registration_mode_request("open"), "PUT", "/admin/settings", json{{"registration_mode", "open"}}},
      {"by invite", registration_mode_request("invite"), "PUT", "/admin/settings", json{{"registration_mode", "invite"}}},
      {"closed", registration_mode_request("closed"), "PUT", "/admin/settings", json{{"registration_mode", "closed"}}},
      {"node invite", create_node_invite_request(), "POST", "/admin/invites",
       json{{"max_uses", 1}, {"valid_days", 7}, {"grants_admin", false}}},
      {"enable", account_request(id, true), "POST", "/admin/users/" + id + "/enable", std::nullopt},
      {"disable", account_request(id, false), "POST", "/admin/users/" + id + "/disable", std::nullopt},
      {"actioned", resolve_node_report_request(42, "actioned"), "POST", "/admin/reports/42/resolve",
       json{{"resolution", "actioned"}}},
      {"dismissed", resolve_node_report_request(-3, "dismissed"), "POST", "/admin/reports/-3/resolve",
       json{{"resolution", "dismissed"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request.method, c.method) << c.name;
    EXPECT_EQ(c.request.path, c.path) << c.name;
    EXPECT_EQ(body_of(c.request), c.body) << c.name;
  }
  // The JSON kinds matter to the node: integers and a bool, not texts.
  const json invite = *body_of(create_node_invite_request());
  // nlohmann compares integers and floats by value, so a body with 1.0 would still equal the
  // table's 1; the kind has to be asked for.
  EXPECT_TRUE(invite["max_uses"].is_number_integer());
  EXPECT_TRUE(invite["valid_days"].is_number_integer());
  EXPECT_TRUE(invite["grants_admin"].is_boolean());
}

TEST(AdminRequests, AnIdFromTheNodeStaysOneSegmentWhateverItHolds) {
  struct Case {
    std::string id, path;
  };
  // Dots are escaped along with slashes, and a percent sign becomes %25, so "%2e%2e" decoded once
  // is the id again and not "..". Other letters go byte by byte in UTF-8: Ü is C3 9C.
  const std::vector<Case> cases = {
      {"../settings", "/admin/users/%2E%2E%2Fsettings/disable"},
      {"x/../../me?all=1#top", "/admin/users/x%2F%2E%2E%2F%2E%2E%2Fme%3Fall%3D1%23top/disable"},
      {"%2e%2e", "/admin/users/%252e%252e/disable"},
      {"name with space", "/admin/users/name%20with%20space/disable"},
      {"Ünï", "/admin/users/%C3%9Cn%C3%AF/disable"},
      {"ok-_~9Z", "/admin/users/ok-_~9Z/disable"},
  };
  for (const Case& c : cases) EXPECT_EQ(account_request(c.id, false).path, c.path) << c.id;
}

TEST(AdminRequests, ReportIdsAndTextsAreReadStrictly) {
  EXPECT_EQ(node_report_id(json{{"id", 7}}), 7);
  EXPECT_EQ(node_report_id(json{{"id", -7}}), -7);
  // This is 2^64-1, which a plain cast to signed 64 bits would turn into -1, a value that passes
  // for an id.
  EXPECT_EQ(node_report_id(json{{"id", 18446744073709551615ull}}), 0) << "does not fit signed 64 bits";
  EXPECT_EQ(node_report_id(json{{"id", 9223372036854775807ll}}), 9223372036854775807ll);
  EXPECT_EQ(node_report_id(json{{"id", "7"}}), 0);
  EXPECT_EQ(node_report_id(json{{"id", 7.5}}), 0);
  EXPECT_EQ(node_report_id(json::array()), 0);
  EXPECT_EQ(json_text(json{{"a", "x"}}, "a"), "x");
  EXPECT_EQ(json_text(json{{"a", 1}}, "a"), std::nullopt);
  EXPECT_EQ(json_text(json{{"a", nullptr}}, "a"), std::nullopt);
  EXPECT_EQ(json_text(json("a"), "a"), std::nullopt);
}

}  // namespace
}  // namespace tirna::gui::admin_tests

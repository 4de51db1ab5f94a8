// Raw authenticated requests against the test node.

#include <gtest/gtest.h>

#include "net_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/raw_request.hpp"

namespace tirna::core::net_tests {
namespace {

using testing::message;

// Drives raw_request through the send helper, which adds a fixed token and waits for the result.
// The node echoes admin requests it has no set reply for, which lets a test compare what arrived;
// answer instead fixes the reply for /v1/admin/x, so tests of reply handling send to /admin/x
// after calling it. Refused input is checked by its error and by the node's request count staying
// the same.
class NetRawRequest : public testing::NodeTest {
 protected:
  common::Result<nlohmann::json> send(std::string method, std::string path,
                                      std::optional<nlohmann::json> body = std::nullopt) {
    // run blocks until the task has ended, so method and path outlive any use the task makes of
    // them.
    return run(raw_request(api_, "tok-1", method, path, std::move(body)));
  }
  void answer(int status, std::string body, std::string content_type = "application/json") {
    node_.set_reply("/v1/admin/x", {.status = status, .body = std::move(body), .content_type = std::move(content_type)});
  }
};

TEST_F(NetRawRequest, SendsMethodPathTokenAndBody) {
  auto echoed = send("GET", "/admin/settings", nlohmann::json{{"a", 1}});
  ASSERT_TRUE(echoed) << echoed.error().text();
  // The echoed path has the /v1 of the API base in front of the path given by the caller.
  EXPECT_EQ(*echoed, (nlohmann::json{{"method", "GET"}, {"path", "/v1/admin/settings"}, {"body", {{"a", 1}}}}));
  const auto seen = node_.last_request("/v1/admin/settings");
  EXPECT_EQ(seen->header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  EXPECT_EQ(seen->header("x-tirna-version"), "0.7.16");

  auto deleted = send("DELETE", "/admin/me");
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ((*deleted)["method"], "DELETE");
  // Without a body there is no content type to announce.
  EXPECT_FALSE(node_.last_request("/v1/admin/me")->header("Content-Type"));
}

TEST_F(NetRawRequest, ReadsTheReplyAsAnyJsonValue) {
  // An empty body or one of whitespace, U+3000 included, reads as null whether the status is 204
  // or 200. In the expected values, {1, 2} builds a JSON array, while a list of pairs led by a
  // string builds an object.
  const std::vector<std::tuple<int, std::string, nlohmann::json>> cases = {
      {204, "", nullptr}, {200, "", nullptr}, {200, " \n", nullptr}, {200, "\u3000", nullptr},
      {200, "true", true}, {200, "[1,2]", {1, 2}}, {201, R"({"ok":"да"})", {{"ok", "да"}}},
  };
  for (const auto& [status, body, expected] : cases) {
    answer(status, body);
    auto value = send("GET", "/admin/x");
    ASSERT_TRUE(value) << body << ": " << value.error().text();
    EXPECT_EQ(*value, expected) << body;
  }
  // The six bytes between the quotes are windows-1251 letters. They must be decoded by the
  // header's charset before parsing, since they aren't valid UTF-8.
  answer(200, "\"\xcf\xf0\xe8\xe2\xe5\xf2\"", "application/json; charset=windows-1251");
  EXPECT_EQ(*send("GET", "/admin/x"), "Привет");
  answer(200, "not json");
  EXPECT_FALSE(send("GET", "/admin/x"));
}

TEST_F(NetRawRequest, RefusalsComeFromTheStatusCheck) {
  // The status stays readable from the error, so a caller can tell an expired token by its 401.
  answer(401, R"({"code":"token_expired"})");
  auto expired = send("GET", "/admin/x");
  ASSERT_FALSE(expired);
  EXPECT_TRUE(is_http_status(expired.error(), 401));

  answer(403, R"({"code":"account_disabled"})");
  auto disabled = send("POST", "/admin/x");
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().text(), message("core-check-status-13"));
  EXPECT_EQ(http_error_of(disabled.error())->status(), 403);
}

TEST_F(NetRawRequest, RefusesBeforeSendingWhatCouldChangeTheRequest) {
  const auto before = node_.requests().size();
  // The path must start with one slash and stay inside the API: a second slash, dot segments, a
  // backslash, a query, a fragment or a control character, DEL included, could make the URL mean
  // something else or split the header.
  for (const char* path : {"admin/me", "//evil.example/x", "/admin/../identity", "/admin\\me", "/admin?x=1",
                           "/admin#x", "/admin/\r\nX: 1", "/admin/\x7f", ""}) {
    auto refused = send("GET", path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().text(), message("core-raw-request-1")) << path;
  }
  // A method with a space or line break would alter the request line, and an empty one is refused
  // as well.
  for (const char* method : {"", "GE T", "GET\r\n"}) EXPECT_FALSE(send(method, "/admin/me")) << method;
  // Plain http to a host that isn't loopback fails in the token transport check, with that check's
  // own error.
  NodeApi remote("http://node.example");
  auto clear = run(raw_request(remote, "tok-1", "GET", "/admin/me", std::nullopt));
  ASSERT_FALSE(clear);
  EXPECT_EQ(clear.error().text(), message("core-check-token-transport-1"));
  EXPECT_EQ(node_.requests().size(), before);
}

TEST_F(NetRawRequest, AdminAttemptUsesTheCurrentToken) {
  // The token differs from the "tok-1" used by send, so the header proves that the value came from
  // the token source.
  testing::FixedToken tokens{"tok-3"};
  ASSERT_TRUE(run(admin_attempt(api_, tokens, "GET", "/admin/settings", std::nullopt)));
  EXPECT_EQ(node_.last_request("/v1/admin/settings")->header("Authorization"), "Bearer tok-3");
}

}  // namespace
}  // namespace tirna::core::net_tests

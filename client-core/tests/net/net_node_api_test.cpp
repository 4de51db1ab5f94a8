// The API handle: its base address, limits, bodies, and what every request carries.

#include <gtest/gtest.h>

#include "net_test_support.hpp"
#include "tirna/core/net/bearer.hpp"
#include "tirna/core/net/check_status.hpp"
#include "tirna/core/net/http_error.hpp"

namespace tirna::core::net_tests {
namespace {

using namespace std::chrono_literals;
using testing::message;
namespace http = platform::http;

// Tests address clean-up, upload limits, message bodies, the token transport check and the sending
// of requests. The first tests call plain helpers and need no node; those on NodeTest run tasks to
// completion against a local test node and then look at the requests it recorded. In the download
// path, send_download hands back a stream once the head has arrived, read_all drains it, and
// check_status turns an unsuccessful one into an error.
TEST(NetNodeApi, BaseIsTheTrimmedAddressWithOneApiSuffix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://node.example", "https://node.example/v1"},
      {" \n https://node.example/// \t", "https://node.example/v1"},
      {"\u00a0\u3000https://node.example/\u2028", "https://node.example/v1"},
      {"https://node.example /", "https://node.example /v1"},
      {"", "/v1"},
      {" // ", "/v1"},
      {"https://node.example/v1", "https://node.example/v1/v1"},
  };
  for (const auto& [address, base] : cases) EXPECT_EQ(NodeApi(address).base, base) << address;
  EXPECT_EQ(strip_api_suffix(NodeApi("https://node.example/v1/")), "https://node.example");
  // The host is lowered in case and keeps its explicit port.
  EXPECT_EQ(server_host(NodeApi("https://Node.Example:8443/")), "node.example:8443");
}

TEST(NetNodeApi, UploadTimeGrowsOneMillisecondPer32Bytes) {
  EXPECT_EQ(upload_timeout(0), 30000ms);
  // Whole steps of 32 bytes count, so 31 bytes add nothing and 32 add 1 ms. For 1048576 bytes that
  // is 32768 steps, giving 30000 + 32768 = 62768 ms.
  EXPECT_EQ(upload_timeout(31), 30000ms);
  EXPECT_EQ(upload_timeout(32), 30001ms);
  EXPECT_EQ(upload_timeout(1048576), 62768ms);
}

TEST(NetNodeApi, MessagePostBodyFlags) {
  const common::Bytes ciphertext{1, 2, 3};
  // AQID is the base64 of the bytes 1, 2, 3. A false push is written out while a true one is left
  // out of the body, and mention_everyone is dropped when the message isn't pushed.
  EXPECT_EQ(message_post_body(ciphertext, false, false), (nlohmann::json{{"ciphertext", "AQID"}, {"push", false}}));
  EXPECT_EQ(message_post_body(ciphertext, false, true), (nlohmann::json{{"ciphertext", "AQID"}, {"push", false}}));
  EXPECT_EQ(message_post_body(ciphertext, true, true), (nlohmann::json{{"ciphertext", "AQID"}, {"mention_everyone", true}}));
  EXPECT_EQ(message_post_body(ciphertext, true, false), (nlohmann::json{{"ciphertext", "AQID"}}));
}

TEST(NetNodeApi, TokenTravelsOnlyEncryptedOrToLoopback) {
  // The scheme and host compare without case. Loopback covers other 127.x.x.x addresses, localhost
  // and [::1], and there plain http and ws will do.
  for (const char* allowed : {"https://node.example/v1/x", "HTTPS://node.example/v1", "wss://node.example/v1/ws",
                              "http://127.0.0.1:8080/v1", "http://127.1.2.3/v1", "http://localhost:1/v1",
                              "ws://LOCALHOST/v1/ws", "http://[::1]:9/v1"}) {
    EXPECT_TRUE(check_token_transport(allowed)) << allowed;
  }
  for (const char* refused : {"http://node.example/v1", "ws://node.example/v1/ws", "http://10.0.0.1/v1",
                              "http://localhost.node.example/v1", "http://127.0.0.1.example/v1", "ftp://127.0.0.1/v1",
                              "/v1", "not a url"}) {
    EXPECT_FALSE(check_token_transport(refused)) << refused;
  }
  http::Request request;
  request.url = "http://node.example/v1/me";
  EXPECT_FALSE(add_bearer(request, "secret"));
  // A refused call must leave the request without the header, so that a caller who sends it anyway
  // doesn't leak the token.
  EXPECT_FALSE(request.headers.contains("Authorization"));
  request.url = "https://node.example/v1/me";
  ASSERT_TRUE(add_bearer(request, "secret"));
  EXPECT_EQ(request.headers.find("Authorization"), "Bearer secret");
  // The header just added is the last entry, and it must carry the sensitive mark.
  EXPECT_TRUE(request.headers.entries().back().sensitive);
}

class NetNodeApiLive : public testing::NodeTest {};

TEST_F(NetNodeApiLive, EveryRequestCarriesTheClientVersion) {
  auto info = run(api_.client.send(http::Request{.url = api_.base + "/info"}));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->status, 200);
  http::Request download{.url = api_.base + "/info"};
  // Downloads go through send_download instead of client.send, so the version header is checked on
  // both ways out.
  auto stream = run(send_download(api_, std::move(download)));
  ASSERT_TRUE(stream) << stream.error().text();
  const auto seen = node_.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) EXPECT_EQ(request.header("x-tirna-version"), "0.7.16");
}

TEST_F(NetNodeApiLive, AnAddressTheClientCannotUseFailsAtSending) {
  // Trimming leaves nothing of this address, so the base is "/v1" and the URL "/v1/info" has
  // neither scheme nor host. Building the handle still succeeds; the error arrives as the result
  // of send.
  NodeApi empty("  ");
  auto reply = run(empty.client.send(http::Request{.url = empty.base + "/info"}));
  EXPECT_FALSE(reply);
}

// Reads the whole body of a download stream.
platform::async::Task<common::Result<std::string>> read_all(http::ResponseStream stream) {
  std::string body;
  for (;;) {
    auto piece = co_await stream.next();
    // next() gives a result holding an optional: an error ends the read, an empty optional marks
    // the end of the body, and otherwise the piece is appended.
    if (!piece) co_return common::fail(piece.error());
    if (!*piece) co_return body;
    body.append(common::as_text(**piece));
  }
}

TEST_F(NetNodeApiLive, DownloadNeedsItsHeadInTimeButMayTakeLongerForTheBody) {
  // The node's delay of 800 ms lies between these two limits, so the outcome depends on whether it
  // falls on the head or on the body.
  const DownloadLimits limits{.head = 400ms, .total = 5s};
  node_.set_reply("/v1/blob", {.status = 200, .body = "payload", .content_type = "application/octet-stream",
                               .body_delay = 800ms});
  auto late_body = run(send_download(api_, http::Request{.url = api_.base + "/blob"}, limits));
  ASSERT_TRUE(late_body) << late_body.error().text();
  auto body = run(read_all(*std::move(late_body)));
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, "payload");

  node_.set_reply("/v1/blob", {.status = 200, .body = "payload", .head_delay = 800ms});
  auto late_head = run(send_download(api_, http::Request{.url = api_.base + "/blob"}, limits));
  ASSERT_FALSE(late_head);
  EXPECT_EQ(late_head.error().text(), message("core-send-download-1"));

  // The head's status is left to the caller's check, which reads a refusal's body.
  node_.set_reply("/v1/blob", {.status = 404, .body = R"({"code":"not_found"})"});
  auto refused = run(send_download(api_, http::Request{.url = api_.base + "/blob"}, limits));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->head().status, 404);
  // The stream is moved into the check, which has to read the body for the error, so the head is
  // examined before this call.
  auto checked = run(check_status(*std::move(refused)));
  ASSERT_FALSE(checked);
  EXPECT_EQ(http_error_of(checked.error())->body(), R"({"code":"not_found"})");
}

}  // namespace
}  // namespace tirna::core::net_tests

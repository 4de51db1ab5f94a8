// The event WebSocket against the test node: the upgrade request, frames, and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net_test_support.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/event_socket.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::net_tests {
namespace {

using namespace std::chrono_literals;
using testing::message;

// Opens event sockets against a local test node and checks both ends: what the node recorded of
// the upgrade request, and what the client gets back as a socket, a frame or an error. The tests
// keep two kinds of failure apart: a status the node answered with is found by http_error_of,
// while handshake, timeout and TLS failures give null there. The second fixture owns its runtime
// and a TLS node, and saves the node's certificate as a roots file. SSL_CERT_FILE is process-wide,
// so it is unset again after use.
class NetEventSocket : public testing::NodeTest {
 protected:
  common::Result<EventSocket> open(std::string base, std::string token = "tok-1",
                                   std::chrono::milliseconds limit = kWsOpenLimit) {
    return run(connect_ws(base, token, limit));
  }
  std::string port() const { return std::to_string(node_.port()); }
};

TEST_F(NetEventSocket, SendsExactlyTheUpgradeHeadersAndNoVersion) {
  auto first = open(api_.base);
  ASSERT_TRUE(first) << first.error().text();
  // A second connection is needed to compare the two handshake keys at the end.
  auto second = open(api_.base);
  ASSERT_TRUE(second) << second.error().text();

  std::vector<testnode::SeenRequest> upgrades;
  for (const auto& r : node_.requests()) {
    if (r.target == "/v1/ws") upgrades.push_back(r);
  }
  ASSERT_EQ(upgrades.size(), 2u);
  for (const auto& upgrade : upgrades) {
    EXPECT_EQ(upgrade.method, "GET");
    std::vector<std::string> names;
    for (const auto& [name, value] : upgrade.headers) names.push_back(name);
    std::sort(names.begin(), names.end());
    // Comparing the whole sorted list makes an extra, missing or repeated header fail, which
    // looking up single names would not show.
    EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Connection", "Host", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version", "Upgrade"}));
    EXPECT_EQ(upgrade.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(upgrade.header("Host"), "127.0.0.1:" + port());
    EXPECT_EQ(upgrade.header("Connection"), "Upgrade");
    EXPECT_EQ(upgrade.header("Upgrade"), "websocket");
    EXPECT_EQ(upgrade.header("Sec-WebSocket-Version"), "13");
    // The key is 16 bytes in base64: 15 bytes give 20 characters and the last one gives 4 more,
    // ending in "==".
    EXPECT_EQ(upgrade.header("Sec-WebSocket-Key")->size(), 24u);
    EXPECT_TRUE(upgrade.header("Sec-WebSocket-Key")->ends_with("=="));
    EXPECT_FALSE(upgrade.header("x-tirna-version"));
  }
  // The key must be fresh for each connection.
  EXPECT_NE(upgrades[0].header("Sec-WebSocket-Key"), upgrades[1].header("Sec-WebSocket-Key"));
}

TEST_F(NetEventSocket, DeliversTheNodesFramesAndReadsCanBeTimedOut) {
  auto socket = open(api_.base);
  ASSERT_TRUE(socket) << socket.error().text();
  // The client can finish opening before the node has registered the socket, and a notification
  // sent in that gap could miss it.
  ASSERT_TRUE(node_.wait_for_sockets(1, 5s));
  node_.notify("c0ffee00-0000-4000-8000-000000000001");
  auto frame = run(socket->read());
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(nlohmann::json::parse(*frame), (nlohmann::json{{"conversation_id", "c0ffee00-0000-4000-8000-000000000001"}}));

  // The notification loop bounds its own reads; a quiet socket must give way to that limit.
  auto quiet = run(platform::async::with_timeout(socket->read(), 200ms));
  EXPECT_FALSE(quiet);
}

TEST_F(NetEventSocket, SchemeMappingIgnoresLetterCaseAndReplacesOnlyTheFirst) {
  auto upper = open("HTTP://127.0.0.1:" + port() + "/v1");
  EXPECT_TRUE(upper) << upper.error().text();

  auto nested = open("http://127.0.0.1:" + port() + "/http://x/v1");
  ASSERT_FALSE(nested);
  ASSERT_NE(http_error_of(nested.error()), nullptr) << nested.error().text();
  EXPECT_EQ(http_error_of(nested.error())->status(), 404);
  EXPECT_TRUE(node_.last_request("/http://x/v1/ws"));
}

TEST_F(NetEventSocket, RefusedUpgradeIsTheSameRefusalAsARestCall) {
  node_.set_reply("/v1/ws", {.status = 401, .body = R"({"code":"account_key_changed"})"});
  auto refused = open(api_.base);
  ASSERT_FALSE(refused);
  // Wrapping the error in another message checks that the refusal is still found underneath, as
  // callers add their own text on top.
  const common::Error over = common::message_over("core-connect-ws-1", refused.error());
  const HttpError* refusal = http_error_of(over);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->status(), 401);
  EXPECT_EQ(refusal->body(), R"({"code":"account_key_changed"})");
  EXPECT_TRUE(is_account_key_changed(over));
  EXPECT_EQ(refused.error().text(), refusal->display());

  node_.set_reply("/v1/ws", {.status = 503, .body = "bad \xff bytes", .content_type = ""});
  auto lossy = open(api_.base);
  ASSERT_FALSE(lossy);
  // The byte FF is not valid UTF-8, so it arrives as the replacement character U+FFFD, encoded EF
  // BF BD, and the rest of the body is kept.
  EXPECT_EQ(http_error_of(lossy.error())->body(), "bad \xef\xbf\xbd bytes");
}

TEST_F(NetEventSocket, AnInvalidUpgradeReplyIsAHandshakeErrorNotARefusal) {
  // The reply has status 101 but lacks Sec-WebSocket-Accept, so the handshake fails without the
  // node having refused anything.
  node_.set_reply("/v1/ws", {.raw = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"});
  auto socket = open(api_.base);
  ASSERT_FALSE(socket);
  EXPECT_EQ(http_error_of(socket.error()), nullptr);
}

TEST_F(NetEventSocket, ASilentPeerRunsIntoTheOpenLimit) {
  node_.set_reply("/v1/ws", {.status = 401, .head_delay = 60s});
  const auto started = std::chrono::steady_clock::now();
  auto socket = open(api_.base, "tok-1", 300ms);
  ASSERT_FALSE(socket);
  EXPECT_EQ(http_error_of(socket.error()), nullptr);
  // The bound is loose enough for a slow machine yet well under the node's 60 s delay, so passing
  // means that the 300 ms limit ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(NetEventSocket, RefusesBeforeConnectingWhatCannotBeSentSafely) {
  // Compared again at the end: none of the five attempts may leave a request at the node.
  const auto before = node_.requests().size();
  auto clear = open("http://node.example/v1");
  ASSERT_FALSE(clear);
  EXPECT_EQ(clear.error().text(), message("core-check-token-transport-1"));
  // With the line break let through, the rest of the token would become a header of its own.
  auto injected = open(api_.base, "tok\r\nX-Injected: 1");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().text(), message("core-connect-ws-4"));
  auto no_host = open("http:///v1");
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error().text(), message("core-connect-ws-2"));
  auto not_uri = open("not a uri");
  ASSERT_FALSE(not_uri);
  EXPECT_TRUE(not_uri.error().text().starts_with("could not build the WS URL from server_url: "));
  // The address is that of the live node, so the scheme alone is the reason for the refusal.
  auto ftp = open("ftp://127.0.0.1:" + port() + "/v1");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().text(), message("core-connect-ws-3", {{"scheme", "ftp"}}));
  EXPECT_EQ(node_.requests().size(), before);
}

TEST_F(NetEventSocket, TlsFailuresAreTransportErrors) {
  // The test node speaks no TLS, so the handshake fails after the TCP connection.
  auto handshake = open("https://127.0.0.1:" + port() + "/v1");
  ASSERT_FALSE(handshake);
  EXPECT_EQ(http_error_of(handshake.error()), nullptr);

  // Naming a file that does not exist makes loading the roots fail, which has its own message,
  // unlike the failed handshake above.
  ASSERT_EQ(::setenv("SSL_CERT_FILE", "/nonexistent/roots.pem", 1), 0);
  auto no_roots = open("HTTPS://127.0.0.1:" + port() + "/v1");
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(no_roots);
  // The expected text below is built from the cause, so it has to be there before it is read.
  ASSERT_NE(no_roots.error().cause(), nullptr);
  EXPECT_EQ(no_roots.error().text(), message("core-connect-ws-5", {{"e", no_roots.error().cause()->text()}}));
}

// A TLS node whose certificate the client trusts through SSL_CERT_FILE.
class NetSecureEventSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port of the running node keeps the file name apart from that of another test process on
    // the same machine.
    roots_ = std::filesystem::temp_directory_path() / ("tirna-roots-" + std::to_string(node_.port()) + ".pem");
    std::ofstream(roots_) << node_.certificate_pem();
  }
  void TearDown() override {
    ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove(roots_);
  }
  common::Result<EventSocket> open(const std::string& base) {
    // The string is taken by value, so the coroutine frame owns it for as long as the connect
    // runs.
    auto wrapped = [](std::string b) -> platform::async::Task<std::optional<common::Result<EventSocket>>> {
      co_return co_await connect_ws(b, "tok-1");
    };
    return *runtime_.block_on(wrapped(base));
  }

  platform::async::Runtime runtime_{2};
  testnode::TestNode node_{{.tls = true}};
  std::filesystem::path roots_;
};

TEST_F(NetSecureEventSocket, OpensOverTlsTrustingTheNamedRootsOnly) {
  const std::string port = std::to_string(node_.port());
  auto untrusted = open("https://localhost:" + port + "/v1");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(http_error_of(untrusted.error()), nullptr);

  // The first open failed in this same process, so success from here on shows that the roots are
  // looked up per connection and not kept from the first try.
  ASSERT_EQ(::setenv("SSL_CERT_FILE", roots_.c_str(), 1), 0);
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    auto socket = open("https://" + host + ":" + port + "/v1");
    ASSERT_TRUE(socket) << host << ": " << socket.error().text();
    // The port is not the default one for https, so it must appear in the Host header.
    EXPECT_EQ(node_.last_request("/v1/ws")->header("Host"), host + ":" + port);
  }
  ASSERT_TRUE(node_.wait_for_sockets(2, 5s));
  auto socket = open(node_.address() + "/v1");
  ASSERT_TRUE(socket);
  // The loop's two sockets are already destroyed; the third must be registered before the
  // notification goes out.
  ASSERT_TRUE(node_.wait_for_sockets(3, 5s));
  node_.notify("c0ffee00-0000-4000-8000-000000000002");
  // The socket is passed by reference, which holds because block_on returns only after the read is
  // done and the socket outlives that call.
  auto wrapped = [](EventSocket& s) -> platform::async::Task<std::optional<common::Result<std::string>>> {
    co_return co_await s.read();
  };
  auto frame = *runtime_.block_on(wrapped(*socket));
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_NE(frame->find("c0ffee00-0000-4000-8000-000000000002"), std::string::npos);

  // The certificate names localhost and 127.0.0.1 only: another name for the same address fails.
  auto wrong_name = open("https://127.0.0.2:" + port + "/v1");
  EXPECT_FALSE(wrong_name);
}

TEST_F(NetEventSocket, NotificationAttemptUsesTheCurrentToken) {
  // This token differs from the "tok-1" that open uses by default, so the header can only have
  // come from the token source.
  testing::FixedToken tokens{"tok-2"};
  auto socket = run(notification_attempt(api_, tokens));
  ASSERT_TRUE(socket) << socket.error().text();
  EXPECT_EQ(node_.last_request("/v1/ws")->header("Authorization"), "Bearer tok-2");
}

}  // namespace
}  // namespace tirna::core::net_tests

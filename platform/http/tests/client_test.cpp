#include "tirna/platform/http/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local_server.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/common/diagnostics.hpp"

namespace tirna::platform::http {
namespace {

using async::Runtime;
using async::Task;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::LocalServer;

std::string text_of(const common::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
common::Bytes bytes_of(std::string_view text) { return common::Bytes(text.begin(), text.end()); }

Client make_client(ClientOptions options = {}) {
  options.proxy = Proxy::none();
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

Request get(std::string url) { return Request{.method = Method::get, .url = std::move(url)}; }

struct ClientTest : ::testing::Test {
  Runtime runtime{4};
  LocalServer server;
};

TEST_F(ClientTest, PostsHeadersAndBodyAndReadsTheReply) {
  ClientOptions options;
  options.default_headers.add("X-Default", "from client");
  auto client = make_client(options);
  Request request{.method = Method::post, .url = server.url("/echo"), .body = bytes_of("payload bytes")};
  request.headers.add("X-Test", "from request");
  auto response = runtime.block_on(client.send(request));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(text_of(response->body), "payload bytes");
  EXPECT_EQ(response->headers.find("x-method"), "POST");  // names match regardless of case
  EXPECT_EQ(response->headers.find("X-Seen-Test"), "from request");
  EXPECT_EQ(response->headers.find("X-Seen-Default"), "from client");
  EXPECT_EQ(response->headers.find("X-Seen-Content-Type"), "(none)");  // no invented form type
  const Request empty_post{.method = Method::post, .url = server.url("/echo")};
  response = runtime.block_on(client.send(empty_post));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->headers.find("X-Seen-Content-Type"), "(none)");

  request.headers.add("X-Default", "overridden");
  request.headers.add("Content-Type", "application/json");
  response = runtime.block_on(client.send(request));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->headers.find("X-Seen-Default"), "overridden");
  EXPECT_EQ(response->headers.find("X-Seen-Content-Type"), "application/json");
}

TEST_F(ClientTest, SendsEachMethod) {
  auto client = make_client();
  struct Case {
    Method method;
    const char* name;
    const char* body;
  };
  for (const Case c : {Case{Method::get, "GET", ""}, Case{Method::put, "PUT", "new"}, Case{Method::put, "PUT", ""},
                       Case{Method::patch, "PATCH", "change"}, Case{Method::del, "DELETE", ""}}) {
    Request request{.method = c.method, .url = server.url("/method"), .body = bytes_of(c.body)};
    auto response = runtime.block_on(client.send(request));
    ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error().text();
    EXPECT_EQ(text_of(response->body), c.name);
    EXPECT_EQ(response->headers.find("X-Body-Length"), std::to_string(std::string_view(c.body).size())) << c.name;
  }
  Request head{.method = Method::head, .url = server.url("/method")};
  auto response = runtime.block_on(client.send(head));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
}

TEST_F(ClientTest, ReusesOneConnectionForSequentialRequests) {
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto response = runtime.block_on(client.send(get(server.url("/port"))));
    ASSERT_TRUE(response.has_value()) << response.error().text();
  }
  EXPECT_EQ(server.distinct_client_ports(), 1u);
}

TEST_F(ClientTest, ReturnsRedirectsUnfollowed) {
  auto response = runtime.block_on(make_client().send(get(server.url("/redirect"))));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->headers.find("Location"), "/elsewhere");
}

// Reads the whole stream; the pieces and how it ended.
struct Streamed {
  std::string body;
  common::Result<void> end;
};

Task<Streamed> read_stream(Client client, Request request, std::optional<std::size_t> limit) {
  auto stream = co_await client.open(std::move(request), limit);
  if (!stream) co_return Streamed{"", common::fail(stream.error())};
  Streamed out{"", {}};
  for (;;) {
    auto piece = co_await stream->next();
    if (!piece) {
      out.end = common::fail(piece.error());
      co_return out;
    }
    if (!*piece) co_return out;
    EXPECT_FALSE((*piece)->empty());
    out.body += text_of(**piece);
  }
}

TEST_F(ClientTest, StreamStopsOncePastTheByteLimit) {
  const std::size_t size = 200000;  // several pieces
  struct Case {
    std::size_t limit;
    bool passes;
  };
  for (const Case c : {Case{size - 1, false}, Case{size, true}, Case{size + 1, true}, Case{1000, false}}) {
    auto got = runtime.block_on(read_stream(make_client(), get(server.url("/bytes/" + std::to_string(size))), c.limit));
    EXPECT_EQ(got.end.has_value(), c.passes) << "limit " << c.limit;
    if (!got.end) {
      EXPECT_EQ(failure_kind(got.end.error()), FailureKind::body_limit);
    }
    EXPECT_EQ(got.body.size(), std::min(size, c.limit)) << "limit " << c.limit;
    EXPECT_EQ(got.body.substr(0, 3), "abc");
  }
}

// A reply past the limit fails whether or not its head announces the length, keeps nothing, and is
// not read on: the server gets to write little more than what the socket buffers hold.
TEST_F(ClientTest, WholeReplyPastTheLimitFailsWithoutReadingOn) {
  ClientOptions options;
  options.body_limit = 1 << 20;
  const Client client = make_client(std::move(options));
  for (const char* path : {"/huge", "/endless"}) {
    auto reply = runtime.block_on(client.send(get(server.url(path))));
    ASSERT_FALSE(reply.has_value()) << path;
    EXPECT_EQ(failure_kind(reply.error()), FailureKind::body_limit) << path << ": " << reply.error().text();
  }
  EXPECT_LT(server.filler_written(), std::size_t{64} << 20);

  // A request's own limit replaces the client's, both ways.
  auto allowed = runtime.block_on(client.send(get(server.url("/bytes/2000000")), std::size_t{2000000}));
  ASSERT_TRUE(allowed.has_value()) << allowed.error().text();
  EXPECT_EQ(allowed->body.size(), 2000000u);
  auto refused = runtime.block_on(client.send(get(server.url("/bytes/2000")), std::size_t{1999}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(failure_kind(refused.error()), FailureKind::body_limit);
}

// The limit passed by data that comes once the reader has taken all before it: the reader waits
// for the failure instead of taking the missing piece for the end of the body.
TEST_F(ClientTest, AReaderWaitingAtTheLimitGetsTheFailureNotAnEnd) {
  constexpr std::size_t limit = 65536;
  ClientOptions options;
  options.body_limit = limit;
  auto read_past_the_limit = [this](Client client, std::string url) -> Task<std::string> {
    auto stream = co_await client.open(get(url));
    if (!stream) co_return "open failed: " + stream.error().text();
    for (std::size_t taken = 0; taken < limit;) {
      auto piece = co_await stream->next();
      if (!piece) co_return "failed early: " + piece.error().text();
      if (!*piece) co_return "ended early";
      taken += (*piece)->size();
    }
    server.release();  // the rest comes while the reader waits
    auto last = co_await stream->next();
    if (!last) co_return failure_kind(last.error()) == FailureKind::body_limit ? "limit" : last.error().text();
    co_return *last ? "a piece past the limit" : "an end";
  };
  const Client client = make_client(std::move(options));
  EXPECT_EQ(runtime.block_on(read_past_the_limit(client, server.url("/stall-after/" + std::to_string(limit)))), "limit");
}

TEST_F(ClientTest, SlowReaderGetsTheWholeLargeBody) {
  // Far more than the client buffers ahead of its reader, so the transfer pauses and resumes.
  const std::size_t size = 5'000'000;
  auto read_slowly = [](Client client, std::string url) -> Task<std::string> {
    auto stream = co_await client.open(get(url));
    if (!stream) co_return "open failed: " + stream.error().text();
    co_await async::sleep(milliseconds(200));  // let the transfer run ahead and pause
    std::string body;
    for (;;) {
      auto piece = co_await stream->next();
      if (!piece) co_return "read failed: " + piece.error().text();
      if (!*piece) co_return body;
      body += text_of(**piece);
    }
  };
  const std::string body = runtime.block_on(read_slowly(make_client(), server.url("/bytes/" + std::to_string(size))));
  ASSERT_EQ(body.size(), size) << body.substr(0, 200);
  bool intact = true;
  for (std::size_t i = 0; i < size && intact; ++i) intact = body[i] == static_cast<char>('a' + i % 26);
  EXPECT_TRUE(intact);
}

TEST_F(ClientTest, HeadLimitFiresWhenTheServerStallsBeforeItsHead) {
  Request request = get(server.url("/stall-head"));
  request.limits.head = milliseconds(200);
  auto response = runtime.block_on(make_client().send(request));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(failure_kind(response.error()), FailureKind::head_timed_out);
  EXPECT_NE(response.error().text().find("200 milliseconds"), std::string::npos) << response.error().text();
}

// The server sends a first piece and then stalls until it stops: the whole-transfer limit ends the
// body, and what came before it is kept. The limit runs from the request's start, so on a loaded
// machine it may pass before the head or the first piece was taken; nothing is kept then, which
// is as right. Either way the stream ends timed out, with no piece lost or made up.
TEST_F(ClientTest, TotalLimitFiresWhenTheServerStallsMidBody) {
  ClientOptions options;
  options.limits.total = seconds(2);  // the client's default applies to the request
  Request request = get(server.url("/stall-body"));
  request.limits.head = seconds(30);
  auto got = runtime.block_on(read_stream(make_client(options), request, std::nullopt));
  EXPECT_TRUE(got.body == "first piece" || got.body.empty()) << got.body;
  ASSERT_FALSE(got.end.has_value());
  EXPECT_EQ(failure_kind(got.end.error()), FailureKind::timed_out);
}

ClientOptions pinned_to(std::string host, std::uint16_t port, const char* address) {
  ClientOptions options;
  options.pinned.push_back(PinnedHost{std::move(host), port, {boost::asio::ip::make_address(address)}});
  return options;
}

TEST_F(ClientTest, PinnedNameReachesThePinnedAddress) {
  const auto port = static_cast<std::uint16_t>(server.port());
  auto client = make_client(pinned_to("pinned.invalid", port, "127.0.0.1"));
  auto response = runtime.block_on(client.send(get("http://pinned.invalid:" + std::to_string(port) + "/bytes/3")));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(text_of(response->body), "abc");
}

TEST_F(ClientTest, PinnedClientConnectsNowhereElse) {
  // The server listens on 127.0.0.1, which this client did not pin: neither a name resolving
  // there nor the address itself may be reached.
  const auto port = static_cast<std::uint16_t>(server.port());
  auto client = make_client(pinned_to("pinned.invalid", port, "127.0.0.2"));
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    auto response = runtime.block_on(client.send(get("http://" + host + ":" + std::to_string(port) + "/bytes/3")));
    EXPECT_FALSE(response.has_value()) << host;
  }
}

TEST_F(ClientTest, PinnedIpv6LiteralIsReachedOnlyAtItsPinnedAddress) {
  LocalServer v6("::1");
  if (!v6.listening()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  const auto port = static_cast<std::uint16_t>(v6.port());
  struct Case {
    const char* pinned_address;
    bool reached;
  };
  for (const Case c : {Case{"::1", true}, Case{"::2", false}}) {
    auto client = make_client(pinned_to("::1", port, c.pinned_address));
    auto response = runtime.block_on(client.send(get(v6.url("/bytes/3"))));
    ASSERT_EQ(response.has_value(), c.reached) << c.pinned_address << ": "
                                               << (response ? "" : response.error().text());
    if (c.reached) {
      EXPECT_EQ(text_of(response->body), "abc");
    }
  }
}

TEST_F(ClientTest, ManyConcurrentRequestsOnAMultiThreadedRuntime) {
  auto client = make_client();
  // Each task sends several requests in turn, so connections are shared as well as run in parallel.
  constexpr int tasks = 24, rounds = 4;
  auto requests = [](Client c, const LocalServer& s, int task) -> Task<int> {
    int good = 0;
    for (int r = 0; r < rounds; ++r) {
      const std::size_t size = 1000 + task * rounds + r;
      auto response = co_await c.send(get(s.url("/bytes/" + std::to_string(size))));
      if (response && response->status == 200 && response->body.size() == size) ++good;
    }
    co_return good;
  };
  std::vector<std::future<int>> results;
  for (int t = 0; t < tasks; ++t) {
    results.push_back(boost::asio::co_spawn(runtime.executor(), requests(client, server, t), boost::asio::use_future));
  }
  int succeeded = 0;
  for (auto& result : results) succeeded += result.get();
  EXPECT_EQ(succeeded, tasks * rounds);
}

TEST_F(ClientTest, CancelledRequestIsAbandonedAndTheClientGoesOn) {
  auto client = make_client();
  auto timed = runtime.block_on(async::with_timeout(client.send(get(server.url("/stall-head"))), milliseconds(100)));
  EXPECT_FALSE(timed.has_value());
  auto drop_mid_body = [](Client c, std::string url) -> Task<bool> {
    auto stream = co_await c.open(get(url));
    co_return stream && (co_await stream->next()).has_value();  // the stream goes with the rest unread
  };
  EXPECT_TRUE(runtime.block_on(drop_mid_body(client, server.url("/stall-body"))));
  auto response = runtime.block_on(client.send(get(server.url("/bytes/5"))));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(text_of(response->body), "abcde");
}

TEST_F(ClientTest, BadHeaderValueNamesOnlyWhatIsNotSecret) {
  struct Case {
    bool sensitive;
    bool value_shown;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    Request request = get(server.url("/bytes/1"));
    request.headers.add("Authorization", "Bearer hunter2\r\nX-Injected: 1", c.sensitive);
    auto response = runtime.block_on(make_client().send(request));
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().text().find("Authorization"), std::string::npos);
    EXPECT_EQ(response.error().text().find("hunter2") != std::string::npos, c.value_shown) << response.error().text();
  }
}

TEST_F(ClientTest, ProxyChoiceDecidesTheRoute) {
  // A proxy that nobody listens on: used, it makes the request fail; bypassed, the server answers.
  const std::string dead_proxy = "http://127.0.0.1:9";
  ClientOptions through;
  through.proxy = Proxy::explicit_url(dead_proxy);
  auto via_proxy = runtime.block_on(Client::create(through)->send(get(server.url("/bytes/2"))));
  EXPECT_FALSE(via_proxy.has_value());

  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  ClientOptions from_environment;
  from_environment.proxy = Proxy::environment();
  auto via_environment = runtime.block_on(Client::create(from_environment)->send(get(server.url("/bytes/2"))));
  auto direct = runtime.block_on(make_client().send(get(server.url("/bytes/2"))));
  ::unsetenv("http_proxy");
  EXPECT_FALSE(via_environment.has_value());
  ASSERT_TRUE(direct.has_value()) << direct.error().text();
  EXPECT_EQ(text_of(direct->body), "ab");
}

TEST_F(ClientTest, UnusableAddressFailsWithTheTransportText) {
  auto response = runtime.block_on(make_client().send(get("/v1")));
  ASSERT_FALSE(response.has_value());
  EXPECT_FALSE(response.error().text().empty());
  EXPECT_EQ(failure_kind(response.error()), FailureKind::other);
}

struct RecordedLines : common::DiagnosticSink {
  void write(std::string_view line) override {
    std::lock_guard lock(mutex);
    text += std::string(line) + "\n";
  }
  std::mutex mutex;
  std::string text;
};

std::string argument(const common::Error& error, std::string_view name) {
  for (const auto& arg : error.args()) {
    if (arg.name == name) return std::get<std::string>(arg.value);
  }
  return "(none)";
}

// Accepts one connection on a loopback port and closes it unanswered.
struct SilentCloser {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread{[this] {
    boost::system::error_code ignored;
    acceptor.accept(ignored).close(ignored);
  }};
  ~SilentCloser() { thread.join(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }
};

// The user is told which address failed and how, in the catalogue's words; the transport's own
// text goes to the log only, and never the request's path or query.
TEST_F(ClientTest, TransportFailuresAreCatalogueMessagesNamingTheAddress) {
  auto lines = std::make_shared<RecordedLines>();
  auto replaced = common::set_diagnostic_sink(lines);
  const std::string plain = "127.0.0.1:" + std::to_string(server.port());
  SilentCloser closer;
  struct Case {
    std::string url;
    std::string id;
    std::string address;
    milliseconds total;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/v1/info?username=anna", "core-transport-connect", "http://127.0.0.1:1", seconds(10)},
      {"http://no-such-node.invalid/v1/info", "core-transport-name", "http://no-such-node.invalid", seconds(10)},
      {"https://" + plain + "/bytes/1", "core-transport-tls", "https://" + plain, seconds(10)},
      {"http://" + plain + "/stall-head", "core-transport-timeout", "http://" + plain, milliseconds(300)},
      {closer.origin() + "/v1/info", "core-transport-broken", closer.origin(), seconds(10)},
  };
  for (const auto& c : cases) {
    Request request = get(c.url);
    request.limits.total = c.total;
    auto response = runtime.block_on(make_client().send(request));
    ASSERT_FALSE(response.has_value()) << c.url;
    EXPECT_EQ(response.error().id(), c.id) << c.url << ": " << response.error().text();
    EXPECT_EQ(argument(response.error(), c.id == "core-transport-name" ? "host" : "address"),
              c.id == "core-transport-name" ? "no-such-node.invalid" : c.address);
    EXPECT_EQ(failure_kind(response.error()),
              c.id == "core-transport-timeout" ? FailureKind::timed_out : FailureKind::other);
    EXPECT_EQ(response.error().text().find("/v1"), std::string::npos) << response.error().text();
  }
  common::set_diagnostic_sink(replaced);
  std::lock_guard lock(lines->mutex);
  EXPECT_NE(lines->text.find("[net] запрос к http://127.0.0.1:1 не удался: "), std::string::npos) << lines->text;
  EXPECT_EQ(lines->text.find("username=anna"), std::string::npos) << lines->text;
}

TEST(LocalServerTest, ServerDroppedAtOnceStillStops) {
  for (int i = 0; i < 1000; ++i) {
    LocalServer server("127.0.0.1", 1);  // one thread: starting many is slow under ThreadSanitizer
    ASSERT_TRUE(server.listening());
  }
}

// A task spawned on a strand, still waiting for a reply head when its runtime ends, holding the
// only client (and a marker that shows whether its frame still lives).
Task<void> wait_for_head(Client client, std::string url, std::shared_ptr<int> marker) {
  (void)marker;
  (void)co_await client.send(get(std::move(url)));
}

TEST(ClientLifetimeTest, ATaskWaitingWhenItsRuntimeEndsEndsWithItNotOnTheTransferThread) {
  for (const bool on_strand : {true, false}) {
    SCOPED_TRACE(on_strand ? "on a strand" : "on the runtime");
    LocalServer server;
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> frame_alive = marker;
    {
      Runtime runtime{2};
      async::Executor executor = runtime.executor();
      if (on_strand) executor = boost::asio::make_strand(runtime.executor());
      Client client = make_client();
      std::string url = server.url("/stall-head");
      async::spawn(executor, wait_for_head(std::move(client), std::move(url), std::move(marker)));
      ASSERT_TRUE(server.wait_for_stalled(1));
    }
    // The waiting task, and with it the client, ended with the runtime; the head the server now
    // sends finds nobody to wake.
    EXPECT_TRUE(frame_alive.expired());
  }
}

}  // namespace
}  // namespace tirna::platform::http

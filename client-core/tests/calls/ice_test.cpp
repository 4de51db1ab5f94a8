// ICE server addresses, bind addresses and the flag waits.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "calls_test_support.hpp"
#include "tirna/core/calls/flags.hpp"
#include "tirna/core/calls/peer_link.hpp"
#include "tirna/platform/webrtc/fake_stack.hpp"

namespace tirna::core::testing::calls_tests {
namespace {

using namespace std::chrono_literals;
using calls::IceServer;

const calls::HostLookup kNames = table_lookup({
    {"both.example", {"2001:db8::7", "192.0.2.7", "192.0.2.8", "2001:db8::8"}},
    {"v4.example", {"192.0.2.9"}},
});

class IceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }
  platform::async::Runtime runtime_{2};
};

TEST_F(IceTest, ParseIceUrl) {
  using Texts = std::optional<std::vector<std::string>>;
  // A name under stun: or turn: is replaced by its addresses, gets port 3478 when it has none and
  // keeps its query. An address literal, the stuns: scheme and the upper-case scheme come back
  // unchanged, even without a port. nullopt stands for a URL that yields no server.
  const std::pair<std::string, Texts> cases[] = {
      {"stun:both.example", Texts{{"stun:192.0.2.7:3478", "stun:[2001:db8::7]:3478"}}},
      {"turn:both.example:3479?transport=udp", Texts{{"turn:192.0.2.7:3479?transport=udp", "turn:[2001:db8::7]:3479?transport=udp"}}},
      {"stun:v4.example:3479?x=1", Texts{{"stun:192.0.2.9:3479?x=1"}}},
      {"stun:192.0.2.1:19302", Texts{{"stun:192.0.2.1:19302"}}},
      {"turn:[2001:db8::1]:3478?transport=tcp", Texts{{"turn:[2001:db8::1]:3478?transport=tcp"}}},
      {"turn:2001:db8::1", Texts{{"turn:2001:db8::1"}}},
      {"stuns:both.example:5349", Texts{{"stuns:both.example:5349"}}},
      {"STUN:both.example", Texts{{"STUN:both.example"}}},
      {"both.example", std::nullopt},
      // Not a port: the whole "both.example:99999" is the name, which does not resolve.
      {"turn:both.example:99999", std::nullopt},
      {"stun:missing.example", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(run(calls::parse_ice_url(url, kNames)), expected) << url;
}

TEST_F(IceTest, ResolveTurnKeepsTheSettingsOrderAndDropsWhatDoesNotResolve) {
  EXPECT_TRUE(run(calls::resolve_turn(std::nullopt, true, kNames)).empty());
  TurnConfig turn{{"stun:both.example", "stun:missing.example", "stun:v4.example:3479"}, "turn:v4.example?transport=udp",
                  "user", "secret"};
  EXPECT_EQ(run(calls::resolve_turn(turn, true, kNames)),
            (std::vector<IceServer>{{{"stun:192.0.2.7:3478", "stun:[2001:db8::7]:3478", "stun:192.0.2.9:3479"}, "", ""},
                                    {{"turn:192.0.2.9:3478?transport=udp"}, "user", "secret"}}));
  // The flag decides the grouping: with true, above, the three STUN addresses share one entry;
  // with false each gets its own. In both cases the credentials go to the TURN entry alone.
  EXPECT_EQ(run(calls::resolve_turn(turn, false, kNames)),
            (std::vector<IceServer>{{{"stun:192.0.2.7:3478"}, "", ""},
                                    {{"stun:[2001:db8::7]:3478"}, "", ""},
                                    {{"stun:192.0.2.9:3479"}, "", ""},
                                    {{"turn:192.0.2.9:3478?transport=udp"}, "user", "secret"}}));
  // This TURN name does not resolve, so one entry remains, the merged STUN one. The log has to
  // name the URL without giving away the password.
  turn.turn_url = "turn:both.example:99999";
  RecordedDiagnostics recorded;
  const auto servers = run(calls::resolve_turn(turn, true, kNames));
  const std::string lines = recorded.text();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_NE(lines.find("[ice] адрес TURN turn:both.example:99999 не найден — без TURN"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("secret"), std::string::npos);
}

TEST_F(IceTest, TurnHost) {
  // The host is what lies between the scheme and the port or query; without a scheme, or with
  // nothing after it, there is no host.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"turn:relay.example:3478?transport=udp", "relay.example"},
      {"turn:relay.example?transport=udp", "relay.example"},
      {"turn:192.0.2.1", "192.0.2.1"},
      {"turn:", std::nullopt},
      {"relay.example", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(calls::turn_host(TurnConfig{{}, url, "", ""}), host) << url;
  EXPECT_EQ(calls::turn_host(std::nullopt), std::nullopt);
}

TEST_F(IceTest, BindAddressesAreDistinctAndPickingThemSendsNothing) {
  // A socket on the address the routes lead to: nothing may arrive on it.
  const int watcher = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(80);
  // Binding port 80 can fail, for want of privileges or because it is taken; the packet check is
  // then skipped and the rest of the test still counts.
  const bool watching = ::bind(watcher, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  calls::CallNetwork network{platform::webrtc::fake_stack(), table_lookup({{"node.example", {"::1", "127.0.0.1"}}}),
                             "127.0.0.1"};
  auto found = run(calls::detect_bind_addrs(std::string("node.example"), network));
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, std::vector<std::string>{"127.0.0.1:0"});
  if (watching) {
    char byte;
    // MSG_DONTWAIT makes recv return -1 at once on an empty queue; a blocking read would hang
    // exactly when the test should pass.
    EXPECT_EQ(::recv(watcher, &byte, 1, MSG_DONTWAIT), -1) << "a packet reached the route's target";
  }
  ::close(watcher);

  // With no node name and an unusable target there is no route left to ask about, which must give
  // an error and not an empty list.
  network.public_target = "not an address";
  auto none = run(calls::detect_bind_addrs(std::nullopt, network));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), message("core-detect-bind-addrs-1"));
}

TEST_F(IceTest, AStunServerThatDoesNotAnswerIsLoggedAsTheLinksCandidateError) {
  const std::string silent = "stun:192.0.2.1:3478";
  // One of the link's two STUN servers is silent, so the log must name that one and leave out
  // 192.0.2.2. The link itself is still created.
  calls::CallNetwork network{platform::webrtc::fake_stack({.silent_stun = {silent}}), kNames, "127.0.0.1"};
  RecordedDiagnostics recorded;
  auto link = run(calls::new_peer_connection(TurnConfig{{silent, "stun:192.0.2.2:3478"}, "", "", ""}, network,
                                             std::chrono::steady_clock::now()));
  ASSERT_TRUE(link) << link.error().text();
  const std::string lines = recorded.text();
  EXPECT_NE(lines.find("[voice] ошибка ICE-кандидата: 192.0.2.1:3478 через stun:192.0.2.1:3478 — код 701 (STUN binding "
                       "request timed out)\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("192.0.2.2"), std::string::npos) << lines;
  EXPECT_TRUE(run(link->pc->close()));
}

TEST_F(IceTest, WaitForSetGoneAndTimedOut) {
  EXPECT_EQ(calls::compact_duration(15s), "15s");
  EXPECT_EQ(calls::compact_duration(1500ms), "1.5s");
  EXPECT_EQ(calls::compact_duration(250ms), "250ms");
  EXPECT_EQ(calls::compact_duration(40us), "40µs");
  EXPECT_EQ(calls::compact_duration(7ns), "7ns");

  auto [raised_setter, raised] = platform::async::make_watch();
  // Raised before the wait starts, so wait_for has to notice a flag already set and not just a
  // later change; missing it would cost the full hour.
  raised_setter.set();
  EXPECT_TRUE(run(calls::wait_for(raised, 1h)));

  // The setter is destroyed when the lambda returns, so nobody can raise this flag any more. The
  // wait must end with an error of its own, well before the hour is up.
  auto gone = [] {
    auto [setter, watch] = platform::async::make_watch();
    return watch;
  }();
  auto ended = run(calls::wait_for(gone, 1h));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), message("core-wait-for-2"));

  // quiet_setter has to stay in scope though nothing calls it: without it the wait would end as in
  // the case above and not by timeout.
  auto [quiet_setter, quiet] = platform::async::make_watch();
  auto timed_out = run(calls::wait_for(quiet, 20ms));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().text(), message("core-wait-for-1", {{"timeout", "20ms"}}));
}

}  // namespace
}  // namespace tirna::core::testing::calls_tests

/*
 * Prepares server addresses and local bind addresses for call connections. STUN and TURN names are
 * looked up concurrently and rewritten with literal IPs, at most one IPv4 and one IPv6 for each
 * URL, then gathered into a server list with the relay last. A name that does not resolve is left
 * out and does not fail the list. Separately, the local IPv4 addresses to bind are found by
 * connecting UDP sockets towards chosen targets and reading which local address the system picked.
 */
#include "tirna/core/calls/ice.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"

namespace tirna::core::calls {

namespace asio = boost::asio;
using platform::async::Task;

namespace {

bool is_ip_literal(std::string_view text) {
  boost::system::error_code error;
  asio::ip::make_address(std::string(text), error);
  return !error;
}

// The whole text must be a number: for "34a" the parse stops early and end no longer matches.
// Empty text, a sign and 70000 fail as well, while 0 passes.
bool is_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

// The TURN address as a log line may show it: any user part before '@' left out.
std::string without_userinfo(const std::string& url) {
  const auto at = url.rfind('@');
  if (at == std::string::npos) return url;
  const auto colon = url.find(':');
  return url.substr(0, colon == std::string::npos ? 0 : colon + 1) + "…" + url.substr(at);
}

}  // namespace

HostLookup system_lookup() {
  return [](std::string host, std::string port) -> Task<std::vector<std::string>> {
    asio::ip::udp::resolver resolver(co_await asio::this_coro::executor);
    boost::system::error_code error;
    auto results = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable_t<platform::async::Executor>{}, error));
    std::vector<std::string> addresses;
    // A failed lookup gives an empty list, so callers handle it in the same way as a name without
    // addresses.
    if (error) co_return addresses;
    for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
    co_return addresses;
  };
}

CallNetwork default_call_network() { return CallNetwork{platform::webrtc::gst_stack()}; }

// Gives the URL with its host name replaced by addresses, or none when there is no colon or the
// name has no address. With one address of each family, turn:relay:5349?transport=udp becomes
// turn:V4:5349?transport=udp and turn:[V6]:5349?transport=udp, in that order. Other schemes, such
// as turns, and hosts that are already literals come back unchanged.
Task<std::optional<std::vector<std::string>>> parse_ice_url(std::string url, HostLookup lookup) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) co_return std::nullopt;
  const std::string scheme = url.substr(0, colon);
  if (scheme != "stun" && scheme != "turn") co_return std::vector<std::string>{url};
  const std::string rest = url.substr(colon + 1);
  const auto question = rest.find('?');
  const std::string query = question == std::string::npos ? "" : rest.substr(question);
  const std::string host_port = rest.substr(0, question);
  // Tested before a port is split off, because the last group of a bare IPv6 literal could
  // otherwise be taken for a port.
  if (host_port.starts_with('[') || is_ip_literal(host_port)) co_return std::vector<std::string>{url};
  std::string host = host_port;
  std::string port = "3478";
  // The last colon separates a port only when a valid port number follows it; otherwise the whole
  // text stays the host and 3478, the standard STUN and TURN port, is used.
  if (const auto last = host_port.rfind(':'); last != std::string::npos && is_port(host_port.substr(last + 1))) {
    host = host_port.substr(0, last);
    port = host_port.substr(last + 1);
  }
  if (is_ip_literal(host)) co_return std::vector<std::string>{url};
  const auto addresses = co_await lookup(host, port);
  std::optional<std::string> v4, v6;
  for (const auto& address : addresses) {
    // A colon appears in the text form of IPv6 addresses and not in that of IPv4. The first
    // address of each family wins, which respects the order the lookup gave.
    const bool is_v6 = address.find(':') != std::string::npos;
    if (!is_v6 && !v4) v4 = address;
    if (is_v6 && !v6) v6 = address;
  }
  std::vector<std::string> texts;
  if (v4) texts.push_back(scheme + ":" + *v4 + ":" + port + query);
  if (v6) texts.push_back(scheme + ":[" + *v6 + "]:" + port + query);
  if (texts.empty()) co_return std::nullopt;
  co_return texts;
}

// The flag decides whether all STUN addresses share one entry or get one entry each. An unresolved
// STUN name is dropped without a word, an unresolved TURN name is logged, and in both cases the
// rest of the list is returned.
Task<std::vector<IceServer>> resolve_turn(std::optional<TurnConfig> turn, bool stun_in_one_entry, HostLookup lookup) {
  std::vector<IceServer> servers;
  if (!turn) co_return servers;
  // Every lookup starts before the first is awaited; the results keep the order of the settings.
  std::vector<std::shared_ptr<platform::async::Receiver<std::optional<std::vector<std::string>>>>> pending;
  const auto executor = co_await asio::this_coro::executor;
  auto start = [&](std::string url) {
    auto [sender, receiver] = platform::async::make_channel<std::optional<std::vector<std::string>>>();
    asio::co_spawn(executor, parse_ice_url(std::move(url), lookup),
                   [sender = std::move(sender)](std::exception_ptr error, std::optional<std::vector<std::string>> found) {
                     // A lookup that threw is reported like one that found nothing, so the
                     // receiving side needs no exception handling.
                     sender.send(error ? std::nullopt : std::move(found));
                   });
    pending.push_back(std::make_shared<platform::async::Receiver<std::optional<std::vector<std::string>>>>(std::move(receiver)));
  };
  for (const auto& url : turn->stun_urls) start(url);
  start(turn->turn_url);

  std::vector<std::string> stun;
  for (std::size_t i = 0; i < turn->stun_urls.size(); ++i) {
    auto found = co_await pending[i]->receive();
    // Two layers are checked: the outer one is empty when the channel ended without a value, the
    // inner one when the URL could not be used.
    if (found && *found) stun.insert(stun.end(), (*found)->begin(), (*found)->end());
  }
  if (stun_in_one_entry) {
    if (!stun.empty()) servers.push_back(IceServer{stun, "", ""});
  } else {
    for (auto& text : stun) servers.push_back(IceServer{{text}, "", ""});
  }
  // The TURN lookup was started after those of the STUN URLs, so its receiver is the last one.
  auto relay = co_await pending.back()->receive();
  if (relay && *relay) {
    servers.push_back(IceServer{**relay, turn->username, turn->credential});
  } else {
    common::write_diagnostic("[ice] адрес TURN " + without_userinfo(turn->turn_url) + " не найден — без TURN");
  }
  co_return servers;
}

// The host ends at the first ':' or '?', so turn:relay:3478?transport=udp gives "relay".
std::optional<std::string> turn_host(const std::optional<TurnConfig>& turn) {
  if (!turn) return std::nullopt;
  const auto colon = turn->turn_url.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string rest = turn->turn_url.substr(colon + 1);
  std::string host = rest.substr(0, rest.find_first_of(":?"));
  if (host.empty()) return std::nullopt;
  return host;
}

// Connecting a UDP socket sends no packet; it only makes the system choose a route and with it a
// local address. The route host is tried before the public target, so its address comes first in
// the result. The ports 443 and 80 merely complete the endpoints.
Task<common::Result<std::vector<std::string>>> detect_bind_addrs(std::optional<std::string> route_host,
                                                                 const CallNetwork& network) {
  std::vector<asio::ip::udp::endpoint> targets;
  if (route_host) {
    for (const auto& address : co_await network.lookup(*route_host, "443")) {
      boost::system::error_code error;
      const auto ip = asio::ip::make_address(address, error);
      if (!error && ip.is_v4()) {
        targets.emplace_back(ip, 443);
        // One IPv4 address is enough to learn the route to this host.
        break;
      }
    }
  }
  boost::system::error_code error;
  const auto public_ip = asio::ip::make_address(network.public_target, error);
  if (!error) targets.emplace_back(public_ip, 80);

  std::vector<std::string> found;
  for (const auto& target : targets) {
    asio::ip::udp::socket socket(co_await asio::this_coro::executor);
    socket.open(asio::ip::udp::v4(), error);
    if (!error) socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
    if (error) co_return common::fail(error.message());
    // A target that cannot be reached is only passed over, while failing to open, bind or read
    // back the socket fails the whole detection.
    socket.connect(target, error);
    if (error) continue;
    const auto local = socket.local_endpoint(error);
    if (error) co_return common::fail(error.message());
    const std::string text = local.address().to_string() + ":0";
    // Both targets may leave through the same interface, so repeats are dropped. Port 0 lets the
    // system choose a free port when the address is bound.
    if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
  }
  if (found.empty()) co_return common::fail(common::message_error("core-detect-bind-addrs-1"));
  co_return found;
}

}  // namespace tirna::core::calls

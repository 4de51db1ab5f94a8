/*
 * Parses STUN URLs and asks their servers one at a time for a binding, to find the first that
 * answers. first_answering_stun splits each URL and passes it to probe, which blocks on the name
 * lookup and then on the binding exchange; a failure goes to the log and to the callback on the
 * same thread. Once a server has answered, the remaining URLs are logged without being asked.
 */
#include "stun_probe.hpp"

#include <netdb.h>
#include <stun/usages/bind.h>
#include <sys/socket.h>

#include <memory>

#include "tirna/common/diagnostics.hpp"

namespace tirna::platform::webrtc::detail {

namespace {

constexpr const char* kDefaultPort = "3478";

struct AddressInfoFree {
  void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

// Gives 0 for text that is not a number or is above 65535, such as "70000"; the exceptions of
// stoul end here.
std::uint16_t port_number(const std::string& port) {
  try {
    const unsigned long number = std::stoul(port);
    return number <= 65535 ? static_cast<std::uint16_t>(number) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string numeric_host(const addrinfo& info) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(info.ai_addr, info.ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

// Why `url` gives no binding; none when it answered.
std::optional<IceCandidateError> probe(const std::string& url, const StunEndpoint& endpoint) {
  // Starts as a timeout with the host as written in the URL; the steps below replace the text or
  // the address once they know more.
  IceCandidateError error = unreachable(url, kStunTimedOut);
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  // The port must be numeric; a service name makes the lookup fail.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0 || !found) {
    error.text = "STUN host lookup failed";
    return error;
  }
  const std::unique_ptr<addrinfo, AddressInfoFree> addresses(found);
  error.address = numeric_host(*found);
  sockaddr_storage mapped{};
  socklen_t mapped_length = sizeof mapped;
  // Asks just the first address the lookup found. The mapped address is not used, only whether the
  // exchange succeeded.
  switch (stun_usage_bind_run(found->ai_addr, found->ai_addrlen, &mapped, &mapped_length)) {
    case STUN_USAGE_BIND_RETURN_SUCCESS: return std::nullopt;
    case STUN_USAGE_BIND_RETURN_TIMEOUT: break;
    default: error.text = "STUN binding request failed"; break;
  }
  return error;
}

}  // namespace

StunEndpoint stun_endpoint(const std::string& url) {
  StunEndpoint endpoint;
  endpoint.host_port = url.substr(url.find(':') + 1);
  endpoint.host_port = endpoint.host_port.substr(0, endpoint.host_port.find('?'));
  const std::string& rest = endpoint.host_port;
  // Brackets mark an IPv6 address, whose own colons must not be taken for the port separator:
  // "[::1]:3478" gives host "::1" and port "3478".
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    endpoint.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    endpoint.port = close != std::string::npos && rest.compare(close + 1, 1, ":") == 0 ? rest.substr(close + 2) : kDefaultPort;
  } else {
    const auto colon = rest.rfind(':');
    endpoint.host = rest.substr(0, colon);
    endpoint.port = colon == std::string::npos ? kDefaultPort : rest.substr(colon + 1);
  }
  return endpoint;
}

IceCandidateError unreachable(const std::string& url, std::string text) {
  const StunEndpoint endpoint = stun_endpoint(url);
  return {endpoint.host, port_number(endpoint.port), url, kUnreachableServer, std::move(text)};
}

std::vector<std::string> stun_urls(const std::vector<IceServer>& servers) {
  std::vector<std::string> urls;
  for (const auto& server : servers) {
    for (const auto& url : server.urls) {
      // The prefix includes the colon, so "stuns:" and "turn:" URLs are left out.
      if (url.starts_with("stun:")) urls.push_back(url);
    }
  }
  return urls;
}

std::optional<std::string> first_answering_stun(const std::vector<std::string>& urls,
                                                const std::function<void(const IceCandidateError&)>& failed) {
  std::optional<std::string> chosen;
  std::string chosen_url;
  for (const auto& url : urls) {
    if (chosen) {
      common::write_diagnostic("[ice] STUN-сервер " + url + " не используется: первым ответил " + chosen_url);
      continue;
    }
    const StunEndpoint endpoint = stun_endpoint(url);
    auto error = probe(url, endpoint);
    if (!error) {
      // This is the text of the URL, so a port that stun_endpoint filled in by default does not
      // appear in it.
      chosen = endpoint.host_port;
      chosen_url = url;
      continue;
    }
    common::write_diagnostic("[ice] STUN-сервер " + url + " не используется: " + error->text);
    failed(*error);
  }
  return chosen;
}

}  // namespace tirna::platform::webrtc::detail

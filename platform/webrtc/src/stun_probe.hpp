#pragma once
// libnice's agent takes one STUN server: of those configured, the first that answers a binding
// request is the one to hand it. The probe blocks (libnice's own retransmission timer, about two
// seconds for a server that never answers), so it runs on a thread of the connection's own.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::platform::webrtc::detail {

// RTCPeerConnection's candidate-error code for a server that could not be reached.
inline constexpr int kUnreachableServer = 701;
inline constexpr const char* kStunTimedOut = "STUN binding request timed out";

// What a "stun:" URL names, as written; the port is 3478 when none is.
struct StunEndpoint {
  std::string host;  // without brackets
  std::string port;
  std::string host_port;  // the URL without its scheme and query
};
StunEndpoint stun_endpoint(const std::string& url);

// The error of `url` that did not answer: `text` with the code of an unreachable server.
IceCandidateError unreachable(const std::string& url, std::string text);

// The "stun:" URLs of `servers`, in order.
std::vector<std::string> stun_urls(const std::vector<IceServer>& servers);

// Asks each of `urls` ("stun:host:port?query", "stun:[::1]:3478") in order for a binding; the
// first that answers is returned as "host:port". Each that does not is reported to `failed`.
std::optional<std::string> first_answering_stun(const std::vector<std::string>& urls,
                                                const std::function<void(const IceCandidateError&)>& failed);

}  // namespace tirna::platform::webrtc::detail

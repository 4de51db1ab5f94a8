#pragma once
// ICE settings of a call: the node's TURN settings as the stack's list of ICE servers, each
// address resolved to IP literals first, and the local addresses a call's sockets bind to.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::core::calls {

using platform::webrtc::IceServer;

// Looks `host` up at `port`: its addresses as IP texts, in the resolver's order; empty when the
// lookup fails.
using HostLookup = std::function<platform::async::Task<std::vector<std::string>>(std::string host, std::string port)>;

// The system resolver, on the runtime's threads.
HostLookup system_lookup();

// What a call's connections are built with: the stack, the resolver, and the public address
// whose route names the outward local address (only the route is used; nothing is sent to it).
struct CallNetwork {
  std::shared_ptr<platform::webrtc::Stack> stack;
  HostLookup lookup = system_lookup();
  std::string public_target = "1.1.1.1";
};

// The GStreamer stack with the system resolver.
CallNetwork default_call_network();

// The addresses to use instead of `url`: itself unless its scheme is "stun" or "turn" and its host
// is a name, else the first IPv4 ("stun:1.2.3.4:3478") and the first IPv6 ("stun:[::1]:3478")
// address of the name, each with the url's port (3478 when it has none or an invalid one) and
// query. Nothing for an url without ':' or a name that does not resolve.
platform::async::Task<std::optional<std::vector<std::string>>> parse_ice_url(std::string url, HostLookup lookup);

// No `turn`: no servers. Otherwise the STUN addresses (one entry holding all, or one entry each),
// then one TURN entry with the user and credential when its address resolved; an unresolved TURN
// address is reported on standard error (without its credentials) and left out.
platform::async::Task<std::vector<IceServer>> resolve_turn(std::optional<TurnConfig> turn, bool stun_in_one_entry,
                                                           HostLookup lookup);

// The host part of `turn_url`: after its first ':' up to the next ':' or '?'.
std::optional<std::string> turn_host(const std::optional<TurnConfig>& turn);

// "ip:0" for each distinct local address that the routes to `route_host` (its first IPv4 address,
// port 443) and to `network.public_target` (port 80) leave from. Connecting a UDP socket only
// picks the route: no packet is sent. None usable: "core-detect-bind-addrs-1".
platform::async::Task<common::Result<std::vector<std::string>>> detect_bind_addrs(std::optional<std::string> route_host,
                                                                                  const CallNetwork& network);

}  // namespace tirna::core::calls

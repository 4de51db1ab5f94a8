#pragma once
// The event socket's address, derived from the API base.

#include <cstdint>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::core::net_detail {

struct WsAddress {
  std::string url;          // e.g. "wss://node.example/v1/ws"
  bool tls = false;         // "wss"
  std::string host;         // for resolution and TLS, without brackets
  bool named_host = false;  // a host name, not an address literal
  std::uint16_t port = 0;   // the named port, else 80 or 443
  std::string host_header;  // host and, when named, ":" and the port
  std::string target;       // path and query
};

// The first "http://" becomes "ws://" and then the first "https://" becomes "wss://" (letter case
// ignored), "/ws" is appended and the result parsed. Fails with "core-connect-ws-1" when it is
// not a URI, "core-connect-ws-2" when it names no host, and a plain error for another scheme.
common::Result<WsAddress> ws_address(std::string_view api_base);

}  // namespace tirna::core::net_detail

#pragma once
// The node's event WebSocket, through which it says which conversation has new messages.
//
// It does not go through the API handle's HTTP client: no version header, no pool, no proxy.
// A refused upgrade is the same HttpError as a refused REST call, so the 401 handling and the
// refusal tests work on it unchanged.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/net/token_source.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// How long opening the socket may take in all (resolution, TCP, TLS, upgrade), so a peer that
// accepts the connection and never answers cannot hold the notification loop.
inline constexpr std::chrono::milliseconds kWsOpenLimit = std::chrono::seconds(30);

// An open event socket; dropping it closes the connection.
class EventSocket {
 public:
  struct Stream;
  explicit EventSocket(std::unique_ptr<Stream> stream);
  EventSocket(EventSocket&&) noexcept;
  EventSocket& operator=(EventSocket&&) noexcept;
  ~EventSocket();

  // The payload of the next message; an error once the connection closes or fails. Sets no time
  // limit of its own; cancelling the awaiting task throws operation_aborted.
  platform::async::Task<common::Result<std::string>> read();

 private:
  std::unique_ptr<Stream> stream_;
};

// Opens the event socket under `api_base` ("http" becomes "ws", "https" becomes "wss", in any
// letter case, and "/ws" is appended) with the bearer token. Fails with "core-connect-ws-1" or
// "core-connect-ws-2" for an unusable address, with an HttpError when the node answers the
// upgrade with another status, and with the transport's own error otherwise.
platform::async::Task<common::Result<EventSocket>> connect_ws(std::string_view api_base, std::string_view token,
                                                              std::chrono::milliseconds open_limit = kWsOpenLimit);

// One try of the notification loop: the current token, then connect_ws with the API base.
platform::async::Task<common::Result<EventSocket>> notification_attempt(const NodeApi& api, TokenSource& tokens);

}  // namespace tirna::core

/*
 * Opens an authenticated WebSocket to the node, plain or over TLS, and reads messages from it.
 * connect_ws checks the address and token, resolves the host, connects, does the TLS handshake if
 * needed and then upgrades. The deadline set on the TCP stream spans the connect and both
 * handshakes and is lifted once the socket is open. Network failures come back as values, while
 * cancellation is thrown.
 */
#include "tirna/core/net/event_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

#include "body_text.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/bearer.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/platform/http/resolve.hpp"
#include "ws_address.hpp"

namespace tirna::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using platform::async::Executor;
using platform::async::Task;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<ssl::stream<beast::tcp_stream>>;

// Kept on the heap so that the sockets, the context and the buffer stay in place when an
// EventSocket is moved. Members are destroyed in reverse order, so `tls` must stay declared before
// `socket`. The variant is empty only until connect_ws fills it.
struct EventSocket::Stream {
  std::optional<ssl::context> tls;  // outlives the TLS stream that uses it
  std::variant<std::monostate, PlainSocket, TlsSocket> socket;
  beast::flat_buffer buffer;
};

namespace {

// Makes each wait return its error code in a tuple instead of throwing, which is why results are
// unpacked with structured bindings.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable_t<Executor>{});

// A cancelled wait throws, as every wait of the runtime does; other failures are values.
void rethrow_cancellation(const boost::system::error_code& error) {
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
}

common::Error socket_error(const boost::system::error_code& error) { return common::Error(error.message()); }

bool has_control_character(std::string_view text) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // for control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Root certificates for this connection: the file and folder named by SSL_CERT_FILE and
// SSL_CERT_DIR when either is set, the system's otherwise.
common::Result<void> load_roots(ssl::context& context) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  boost::system::error_code error;
  if (file == nullptr && dir == nullptr) {
    context.set_default_verify_paths(error);
  } else {
    if (file != nullptr) context.load_verify_file(file, error);
    // Skipped after a failed file load, since a second call would overwrite that error.
    if (!error && dir != nullptr) context.add_verify_path(dir, error);
  }
  if (error) return common::fail(common::message_over("core-connect-ws-5", common::Error(error.message())));
  return {};
}

Task<common::Result<std::vector<asio::ip::tcp::endpoint>>> endpoints_of(const net_detail::WsAddress& address,
                                                                         std::chrono::milliseconds limit) {
  auto addresses = co_await platform::http::resolve(address.host, address.port, limit);
  if (!addresses) co_return common::fail(addresses.error());
  if (addresses->empty()) co_return common::fail("the host name \"" + address.host + "\" has no address");
  std::vector<asio::ip::tcp::endpoint> endpoints;
  for (const auto& ip : *addresses) endpoints.emplace_back(ip, address.port);
  co_return endpoints;
}

// Performs the upgrade with exactly the headers the node expects and maps a refusal to HttpError.
template <class Socket>
Task<common::Result<void>> upgrade(Socket& socket, const net_detail::WsAddress& address, std::string_view token) {
  const std::string authorization = "Bearer " + std::string(token);
  // The lambda holds `authorization` by reference, so the string must live until the handshake
  // ends, as it does in this coroutine's frame.
  socket.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& request) {
    request.set(beast::http::field::authorization, authorization);
    request.set(beast::http::field::connection, "Upgrade");
  }));
  websocket::response_type reply;
  auto [error] = co_await socket.async_handshake(reply, address.host_header, address.target, kAwait);
  // Has to run before the error is mapped, or a cancellation would look like an ordinary failure.
  rethrow_cancellation(error);
  // The server answered over HTTP but did not switch protocols, so its status and body are worth
  // keeping. Other errors may have no such reply and give only their own text.
  if (error == websocket::error::upgrade_declined) {
    const HttpError refusal(static_cast<std::uint16_t>(reply.result_int()),
                            net_detail::utf8_lossy(common::as_bytes(reply.body())));
    co_return common::fail(refusal.to_error());
  }
  if (error) co_return common::fail(socket_error(error));
  co_return common::Result<void>{};
}

}  // namespace

EventSocket::EventSocket(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
// Defaulted here because Stream is complete only in this source, and unique_ptr needs the full
// type to destroy it.
EventSocket::EventSocket(EventSocket&&) noexcept = default;
EventSocket& EventSocket::operator=(EventSocket&&) noexcept = default;
EventSocket::~EventSocket() = default;

Task<common::Result<std::string>> EventSocket::read() {
  Stream& s = *stream_;
  // async_read appends to the buffer, so without this the previous message would come back in
  // front of the new one. The buffer is shared, so one read must finish before the next begins.
  s.buffer.clear();
  auto read_from = [&s](auto& socket) { return socket.async_read(s.buffer, kAwait); };
  boost::system::error_code error;
  if (auto* plain = std::get_if<PlainSocket>(&s.socket)) {
    std::tie(error, std::ignore) = co_await read_from(*plain);
  } else {
    // Every EventSocket that connect_ws returns holds one of the two sockets, so what is not plain
    // is TLS.
    std::tie(error, std::ignore) = co_await read_from(std::get<TlsSocket>(s.socket));
  }
  rethrow_cancellation(error);
  if (error) co_return common::fail(socket_error(error));
  co_return beast::buffers_to_string(s.buffer.data());
}

Task<common::Result<EventSocket>> connect_ws(std::string_view api_base, std::string_view token,
                                            std::chrono::milliseconds open_limit) {
  // Taken before name resolution, so time spent there shortens what is left for connecting and the
  // handshakes.
  const auto deadline = std::chrono::steady_clock::now() + open_limit;
  auto address = net_detail::ws_address(api_base);
  if (!address) co_return common::fail(address.error());
  // The token becomes part of a header line, where a line break would end the line early.
  if (has_control_character(token)) co_return common::fail(common::message_error("core-connect-ws-4"));
  // Checked before any traffic, so a refused address is not even resolved.
  if (auto allowed = check_token_transport(address->url); !allowed) co_return common::fail(allowed.error());

  auto endpoints = co_await endpoints_of(*address, open_limit);
  if (!endpoints) co_return common::fail(endpoints.error());

  auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_unique<EventSocket::Stream>();
  beast::tcp_stream tcp(executor);
  tcp.expires_at(deadline);
  // The endpoints are tried in turn until one accepts, all against the same deadline.
  auto [connect_error, endpoint] = co_await tcp.async_connect(*endpoints, kAwait);
  rethrow_cancellation(connect_error);
  if (connect_error) co_return common::fail(socket_error(connect_error));

  if (!address->tls) {
    // The socket is placed in its final home before the upgrade, so the handshake runs on the
    // object that read() will use later.
    auto& socket = stream->socket.emplace<PlainSocket>(std::move(tcp));
    if (auto opened = co_await upgrade(socket, *address, token); !opened) co_return common::fail(opened.error());
    // Without this the opening deadline would also cut off later reads, which may wait long for an
    // event.
    beast::get_lowest_layer(socket).expires_never();
    co_return EventSocket(std::move(stream));
  }

  auto& context = stream->tls.emplace(ssl::context::tls_client);
  if (auto roots = load_roots(context); !roots) co_return common::fail(roots.error());
  // Must be set before the handshake, as must the roots and the callback; a server whose chain
  // does not verify then fails it.
  context.set_verify_mode(ssl::verify_peer);
  auto& socket = stream->socket.emplace<TlsSocket>(std::move(tcp), context);
  auto& tls = socket.next_layer();
  // A server name goes into the TLS hello; an address literal does not.
  if (address->named_host && !SSL_set_tlsext_host_name(tls.native_handle(), address->host.c_str())) {
    co_return common::fail("the TLS server name could not be set");
  }
  // Checking the chain alone would accept a valid certificate for another host; this adds the
  // match with the host asked for.
  tls.set_verify_callback(ssl::host_name_verification(address->host));
  auto [handshake_error] = co_await tls.async_handshake(ssl::stream_base::client, kAwait);
  rethrow_cancellation(handshake_error);
  if (handshake_error) co_return common::fail(socket_error(handshake_error));
  // The token is sent only here, after the handshake has verified the server.
  if (auto opened = co_await upgrade(socket, *address, token); !opened) co_return common::fail(opened.error());
  beast::get_lowest_layer(socket).expires_never();
  co_return EventSocket(std::move(stream));
}

Task<common::Result<EventSocket>> notification_attempt(const NodeApi& api, TokenSource& tokens) {
  // Held in a named local because connect_ws takes a view, which must stay valid until the
  // connection attempt ends.
  const std::string token = co_await tokens.current_token();
  co_return co_await connect_ws(api.base, token);
}

}  // namespace tirna::core

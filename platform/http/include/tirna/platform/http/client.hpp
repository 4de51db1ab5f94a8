#pragma once
// An HTTP client over libcurl: HTTP/1.1 and HTTP/2 (negotiated over TLS), TLS checked against
// the system trust store, one connection pool per client. Redirects are never followed: every
// 3xx reply is returned as it is.
//
// A Client is a cheap handle; copies share the connection pool, and it is safe to use from many
// tasks and threads at once. Each client runs its transfers on one thread of its own, so no
// runtime thread ever waits on the network; results resume the awaiting task on its executor.
// Cancelling the awaiting task abandons the transfer and throws operation_aborted there. A task
// still waiting when its runtime ends is dropped with the runtime, never woken after it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/http/failure.hpp"
#include "tirna/platform/http/headers.hpp"
#include "tirna/platform/http/request.hpp"

namespace tirna::platform::http {

// Which proxy the client uses.
struct Proxy {
  enum class Mode { none, environment, url };
  Mode mode = Mode::environment;
  std::string url;  // for Mode::url

  static Proxy none() { return {Mode::none, {}}; }
  // The usual environment variables (http_proxy, https_proxy, all_proxy, no_proxy).
  static Proxy environment() { return {Mode::environment, {}}; }
  static Proxy explicit_url(std::string url) { return {Mode::url, std::move(url)}; }
};

// Name resolution fixed for one host and port: the client connects only to these addresses and
// makes no query of its own for that name.
struct PinnedHost {
  std::string host;  // without brackets for IPv6 literals
  std::uint16_t port = 0;
  std::vector<boost::asio::ip::address> addresses;
};

struct ClientOptions {
  // Added to every request unless the request has a header of the same name.
  Headers default_headers;
  TimeLimits limits;
  Proxy proxy = Proxy::environment();
  // When any host is pinned, the client connects to nothing but the pinned addresses (a proxy
  // included), so a name the caller did not check can never be reached.
  std::vector<PinnedHost> pinned;
  // The longest reply body a request reads unless it gives its own limit; none: no limit.
  std::optional<std::size_t> body_limit;
};

class ResponseStream;
struct StreamFactory;

class Client {
 public:
  // Fails only when libcurl cannot set up a transfer engine; the text is libcurl's.
  static common::Result<Client> create(ClientOptions options = {});

  // Sends the request and reads the whole reply, failing with FailureKind::body_limit (and
  // keeping nothing) when the body is longer than `body_limit` or the client's limit.
  async::Task<common::Result<Response>> send(Request request, std::optional<std::size_t> body_limit = {}) const;

  // Sends the request and returns as soon as the reply head has arrived; the body follows
  // through the stream. Once more than `body_limit` (or else the client's limit) bytes of a
  // success (2xx) body arrive, the stream hands over the body up to exactly that limit and then
  // fails with FailureKind::body_limit. A refusal's body is held to the client's limit only.
  async::Task<common::Result<ResponseStream>> open(Request request,
                                                  std::optional<std::size_t> body_limit = {}) const;

  struct Core;

 private:
  explicit Client(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

// The body of a reply, read piece by piece. Dropping the stream abandons the rest of the body.
class ResponseStream {
 public:
  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();

  const ResponseHead& head() const noexcept;

  // The next piece of the body (never empty), nothing at its end, or the transfer's error.
  // A read that is cancelled loses no data.
  async::Task<common::Result<std::optional<common::Bytes>>> next();

  struct Transfer;

 private:
  friend struct StreamFactory;
  ResponseStream(std::shared_ptr<Transfer> transfer, std::shared_ptr<Client::Core> core);
  std::shared_ptr<Transfer> transfer_;
  std::shared_ptr<Client::Core> core_;
};

}  // namespace tirna::platform::http

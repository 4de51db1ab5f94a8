#pragma once
// A small node for tests: HTTP and the event WebSocket on 127.0.0.1 at a port the system
// chooses, state in memory, started and stopped in-process.
//
// Endpoints: GET "/v1/info", POST "/v1/identity/oprf" (evaluated with a fixed test key), the
// "/v1/ws" upgrade (then one text frame {"conversation_id": …} per notify()), and every method
// under "/v1/admin", which echoes method, path and body. Any path can be switched to a canned
// reply with any status and body, optionally late, which also refuses an upgrade there.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tirna/common/bytes.hpp"

namespace tirna::testnode {

struct Reply {
  int status = 200;
  std::string body = {};
  std::string content_type = "application/json";  // empty: no Content-Type header
  // Wait before the status line, and between the head and the body.
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds body_delay{0};
  // When set, written to the connection as it is in place of everything above.
  std::optional<std::string> raw = std::nullopt;
  // Served this many times, then the path answers normally again; unset: until cleared.
  std::optional<int> times = std::nullopt;
};

struct SeenRequest {
  std::string method;
  std::string target;
  // In the order received, names as written.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body = {};

  // The first header of that name (compared without ASCII case).
  std::optional<std::string> header(std::string_view name) const;
};

struct TestNodeOptions {
  std::string min_client_version = "0.1.0";
  // The node's OPRF private key (32 bytes); the fixed test key when empty.
  common::SecretBytes oprf_key = {};
  // Serve HTTPS and WSS with a fresh self-signed certificate for "localhost" and 127.0.0.1.
  bool tls = false;
};

class TestNode {
 public:
  explicit TestNode(TestNodeOptions options = {});
  ~TestNode();
  TestNode(const TestNode&) = delete;
  TestNode& operator=(const TestNode&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" ("https://" with TLS), the node address a client is given.
  std::string address() const;
  // With TLS: the certificate in PEM form, for a client to trust.
  const std::string& certificate_pem() const noexcept { return certificate_pem_; }

  // The fixed OPRF private key the node uses unless given another.
  static common::SecretBytes test_oprf_key();
  const common::SecretBytes& oprf_key() const noexcept { return options_.oprf_key; }

  // Every request to `path` (the target without its query) gets `reply` until cleared.
  void set_reply(std::string path, Reply reply);
  void clear_reply(const std::string& path);

  // The requests received so far, oldest first.
  std::vector<SeenRequest> requests() const;
  std::optional<SeenRequest> last_request(std::string_view path) const;

  // Sends {"conversation_id": id} to every open event socket.
  void notify(const std::string& conversation_id);
  // Waits until at least `count` event sockets are open; false when `limit` passes first.
  bool wait_for_sockets(std::size_t count, std::chrono::milliseconds limit);

  struct Io;
  struct Connection;
  struct EventSocket;

 private:
  void accept_loop();
  using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;
  void serve(std::shared_ptr<Connection> connection);
  template <class Stream>
  void serve_requests(Stream& stream);
  template <class Stream>
  void serve_events(Stream& stream, const UpgradeRequest& upgrade);
  // Sleeps for `delay` unless the node stops first; false when it stopped.
  bool pause(std::chrono::milliseconds delay);

  TestNodeOptions options_;
  std::unique_ptr<Io> io_;
  std::uint16_t port_ = 0;
  std::string certificate_pem_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<SeenRequest> seen_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<EventSocket>> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tirna::testnode

#include "tirna/testnode/test_node.hpp"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <nlohmann/json.hpp>

#include "node_endpoints.hpp"
#include "self_signed.hpp"

namespace tirna::testnode {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct TestNode::Io {
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::optional<asio::ssl::context> tls;
};

// One accepted connection; its descriptor is shut down when the node stops, which ends every
// blocking read on it.
struct TestNode::Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), fd(socket.native_handle()) {}
  tcp::socket socket;
  int fd;
};

struct TestNode::EventSocket {
  std::deque<std::string> outgoing;
};

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

SeenRequest seen_of(const http::request<http::string_body>& request) {
  SeenRequest seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
  for (const auto& field : request) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return seen;
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

TestNode::TestNode(TestNodeOptions options) : options_(std::move(options)), io_(std::make_unique<Io>()) {
  if (options_.oprf_key.empty()) options_.oprf_key = test_oprf_key();
  if (options_.tls) {
    const SelfSigned identity = make_self_signed();
    certificate_pem_ = identity.certificate_pem;
    auto& tls = io_->tls.emplace(asio::ssl::context::tls_server);
    tls.use_certificate_chain(asio::buffer(identity.certificate_pem));
    tls.use_private_key(asio::buffer(identity.private_key_pem), asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  io_->acceptor.open(endpoint.protocol());
  io_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  io_->acceptor.bind(endpoint);
  io_->acceptor.listen();
  port_ = io_->acceptor.local_endpoint().port();
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestNode::~TestNode() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ::shutdown(io_->acceptor.native_handle(), SHUT_RDWR);
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
}

std::string TestNode::address() const {
  return (options_.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void TestNode::set_reply(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[std::move(path)] = std::move(reply);
}

void TestNode::clear_reply(const std::string& path) {
  std::lock_guard lock(mutex_);
  replies_.erase(path);
}

std::vector<SeenRequest> TestNode::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::optional<SeenRequest> TestNode::last_request(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
    if (path_of(it->target) == path) return *it;
  }
  return std::nullopt;
}

void TestNode::notify(const std::string& conversation_id) {
  const std::string frame = nlohmann::json{{"conversation_id", conversation_id}}.dump();
  {
    std::lock_guard lock(mutex_);
    for (const auto& socket : sockets_) socket->outgoing.push_back(frame);
  }
  changed_.notify_all();
}

bool TestNode::wait_for_sockets(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sockets_.size() >= count; });
}

bool TestNode::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, delay, [this] { return stopping_; });
}

void TestNode::accept_loop() {
  for (;;) {
    boost::system::error_code error;
    tcp::socket socket = io_->acceptor.accept(error);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (error) continue;
    auto connection = std::make_shared<Connection>(std::move(socket));
    connections_.push_back(connection);
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

template <class Stream>
void TestNode::serve_events(Stream& connection, const UpgradeRequest& upgrade) {
  websocket::stream<Stream&> stream(connection);
  boost::system::error_code error;
  stream.accept(upgrade, error);
  if (error) return;
  auto events = std::make_shared<EventSocket>();
  {
    std::lock_guard lock(mutex_);
    sockets_.push_back(events);
  }
  changed_.notify_all();
  std::unique_lock lock(mutex_);
  while (!error) {
    changed_.wait(lock, [&] { return stopping_ || !events->outgoing.empty(); });
    if (stopping_) break;
    const std::string frame = std::move(events->outgoing.front());
    events->outgoing.pop_front();
    lock.unlock();
    stream.text(true);
    stream.write(asio::buffer(frame), error);
    lock.lock();
  }
  std::erase(sockets_, events);
}

template <class Stream>
void TestNode::serve_requests(Stream& stream) {
  beast::flat_buffer buffer;
  boost::system::error_code error;
  for (;;) {
    http::request<http::string_body> request;
    http::read(stream, buffer, request, error);
    if (error) break;
    const std::string path = path_of(request.target());
    std::optional<Reply> canned;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen_of(request));
      if (auto it = replies_.find(path); it != replies_.end()) {
        canned = it->second;
        if (it->second.times && --*it->second.times <= 0) replies_.erase(it);
      }
    }
    if (canned) {
      if (!pause(canned->head_delay)) break;
      if (canned->raw) {
        asio::write(stream, asio::buffer(*canned->raw), error);
        break;
      }
      http::response<http::string_body> response{static_cast<http::status>(canned->status), 11};
      if (!canned->content_type.empty()) response.set(http::field::content_type, canned->content_type);
      response.body() = canned->body;
      response.prepare_payload();
      response.keep_alive(request.keep_alive());
      http::response_serializer<http::string_body> serializer(response);
      http::write_header(stream, serializer, error);
      if (error || !pause(canned->body_delay)) break;
      http::write(stream, serializer, error);
      if (error || !request.keep_alive()) break;
      continue;
    }
    if (path == "/v1/ws" && websocket::is_upgrade(request)) {
      serve_events(stream, request);
      break;
    }
    auto response = answer(request, options_);
    response.keep_alive(request.keep_alive());
    http::write(stream, response, error);
    if (error || !request.keep_alive()) break;
  }
}

void TestNode::serve(std::shared_ptr<Connection> connection) {
  if (io_->tls) {
    asio::ssl::stream<tcp::socket&> tls(connection->socket, *io_->tls);
    boost::system::error_code error;
    tls.handshake(asio::ssl::stream_base::server, error);
    if (!error) serve_requests(tls);
  } else {
    serve_requests(connection->socket);
  }
  std::lock_guard lock(mutex_);
  std::erase(connections_, connection);
  boost::system::error_code ignored;
  connection->socket.close(ignored);
}

}  // namespace tirna::testnode

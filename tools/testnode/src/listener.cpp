/*
 * Accepts connections on a loopback port and runs the handler for each on its own thread.
 * accept_loop() adds connections to the list and clears out finished ones, while stop() wakes
 * blocked threads by shutting their sockets down and then joins them. mutex_ guards the list and
 * stopping_; a connection's thread doesn't take it and reports its end through done.
 */
#include "listener.hpp"

#include <sys/socket.h>

#include <future>

#include "self_signed.hpp"

namespace tirna::testnode {

namespace asio = boost::asio;

Listener::Listener(std::uint16_t port, bool tls, ConnectionHandler& handler) : handler_(handler) {
  if (tls) {
    const SelfSigned identity = make_self_signed();
    certificate_pem_ = identity.certificate_pem;
    auto& context = tls_.emplace(asio::ssl::context::tls_server);
    context.use_certificate_chain(asio::buffer(identity.certificate_pem));
    context.use_private_key(asio::buffer(identity.private_key_pem), asio::ssl::context::pem);
  }
  const Tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(Tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  // With port 0 the real number is known only after the bind, so it is read back.
  port_ = acceptor_.local_endpoint().port();
  std::promise<void> started;
  acceptor_thread_ = std::thread([this, &started] {
    started.set_value();
    accept_loop();
  });
  started.get_future().wait();
}

Listener::~Listener() { stop(); }

void Listener::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // A shut-down listening socket makes a waiting accept return; so do reads on a connection.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  // Joined without the lock, because the accept loop needs it to see stopping_. Once that thread
  // is gone nothing else changes the list, so the lock isn't needed below either.
  if (acceptor_thread_.joinable()) acceptor_thread_.join();
  for (const auto& connection : connections_) connection->thread.join();
  connections_.clear();
}

void Listener::accept_loop() {
  for (;;) {
    auto connection = std::make_unique<Connection>();
    boost::system::error_code error;
    acceptor_.accept(connection->socket, error);
    std::lock_guard lock(mutex_);
    // Tested before the error, because the shutdown in stop() makes accept fail and the continue
    // below would then loop without end.
    if (stopping_) return;
    reap();
    if (error) continue;
    connection->fd = connection->socket.native_handle();
    Connection& started = *connection;
    connections_.push_back(std::move(connection));
    // Started under the lock, so stop() can't meet a listed connection that has no thread to join.
    // The list holds pointers, so the address the thread refers to stays fixed.
    started.thread = std::thread([this, &started] { run(started); });
  }
}

void Listener::run(Connection& connection) {
  if (tls_) {
    TlsStream stream(connection.socket, *tls_);
    boost::system::error_code error;
    stream.handshake(asio::ssl::stream_base::server, error);
    if (!error) handler_.serve(stream, connection.io);
  } else {
    handler_.serve(connection.socket, connection.io);
  }
  boost::system::error_code ignored;
  connection.socket.shutdown(Tcp::socket::shutdown_both, ignored);
  // Set last, since reap() joins this thread, with mutex_ held, once it sees the flag.
  connection.done = true;
}

void Listener::reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tirna::testnode

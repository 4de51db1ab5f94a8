#pragma once
// The listening socket and one thread per accepted connection, each connection with an
// io_context of its own (its event socket runs asynchronously on that thread). The constructor
// returns once connections are accepted; stop() shuts every connection down and joins the threads.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

namespace tirna::testnode {

using Tcp = boost::asio::ip::tcp;
using TlsStream = boost::asio::ssl::stream<Tcp::socket&>;

// What runs on a connection's thread, with the plain or the TLS stream.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual void serve(Tcp::socket& stream, boost::asio::io_context& io) = 0;
  virtual void serve(TlsStream& stream, boost::asio::io_context& io) = 0;
};

class Listener {
 public:
  // Binds 127.0.0.1:`port` (0: a port the system chooses); with `tls` every connection is TLS
  // with a fresh self-signed certificate.
  Listener(std::uint16_t port, bool tls, ConnectionHandler& handler);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  const std::string& certificate_pem() const noexcept { return certificate_pem_; }

  void stop();

 private:
  struct Connection {
    boost::asio::io_context io;
    Tcp::socket socket{io};
    int fd = -1;
    std::atomic<bool> done = false;
    std::thread thread;
  };

  void accept_loop();
  void run(Connection& connection);
  // Joins the threads of connections that have ended. Called with mutex_ held.
  void reap();

  ConnectionHandler& handler_;
  boost::asio::io_context io_;
  Tcp::acceptor acceptor_{io_};
  std::optional<boost::asio::ssl::context> tls_;
  std::uint16_t port_ = 0;
  std::string certificate_pem_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_thread_;
};

}  // namespace tirna::testnode

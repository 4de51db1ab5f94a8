// The event WebSocket: after the upgrade, frames from the hub are written as they come while a
// read stays open to notice the client leaving. Both run asynchronously on the connection's own
// io_context, so a client that sends pings or a close frame never holds up a notification.

#include <deque>

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "auth.hpp"
#include "session.hpp"

namespace tirna::testnode {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

template <class Stream>
class EventRun {
 public:
  EventRun(websocket::stream<Stream&>& ws, EventHub& hub) : ws_(ws), hub_(hub) {}

  void start(std::shared_ptr<EventHub::Socket> socket) {
    socket_ = std::move(socket);
    read();
    pump();
  }

  // Called on the connection's thread whenever the hub has something.
  void pump() {
    if (ended_) return;
    auto frames = EventHub::take(*socket_);
    if (!frames) return end();
    for (auto& frame : *frames) out_.push_back(std::move(frame));
    if (!writing_) write();
  }

 private:
  void read() {
    ws_.async_read(in_, [this](beast::error_code error, std::size_t) {
      if (error) return end();
      in_.clear();  // the client has nothing to say; its frames are dropped
      read();
    });
  }

  void write() {
    if (out_.empty() || ended_) return;
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(out_.front()), [this](beast::error_code error, std::size_t) {
      writing_ = false;
      if (error) return end();
      out_.pop_front();
      write();
    });
  }

  // Cancels what is pending, so the io_context runs out of work.
  void end() {
    if (ended_) return;
    ended_ = true;
    hub_.close(socket_);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).cancel(ignored);
  }

  websocket::stream<Stream&>& ws_;
  EventHub& hub_;
  std::shared_ptr<EventHub::Socket> socket_;
  beast::flat_buffer in_;
  std::deque<std::string> out_;
  bool writing_ = false;
  bool ended_ = false;
};

}  // namespace

template <class Stream>
void serve_events(TestNode::Impl& node, Stream& stream, asio::io_context& io, const HttpRequest& upgrade) {
  const std::string token = bearer_token(upgrade);
  std::optional<Uuid> user;
  try {
    std::lock_guard lock(node.state.mutex);
    user = socket_account(node.state, token);
  } catch (const Refusal& refusal) {
    const Answer answer = refusal_answer(refusal);
    http::response<http::string_body> response{static_cast<http::status>(answer.status), upgrade.version()};
    response.set(http::field::content_type, answer.content_type);
    response.body() = answer.body;
    response.keep_alive(false);
    response.prepare_payload();
    beast::error_code ignored;
    http::write(stream, response, ignored);
    return;
  }
  websocket::stream<Stream&> ws(stream);
  beast::error_code error;
  ws.accept(upgrade, error);
  if (error) return;
  EventRun<Stream> run(ws, node.hub);
  run.start(node.hub.open(user, token, [&io, &run] { asio::post(io, [&run] { run.pump(); }); }));
  io.run();
}

template void serve_events(TestNode::Impl&, Tcp::socket&, asio::io_context&, const HttpRequest&);
template void serve_events(TestNode::Impl&, TlsStream&, asio::io_context&, const HttpRequest&);

}  // namespace tirna::testnode

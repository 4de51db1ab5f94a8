/*
 * Serves one connection with blocking reads and writes, finishing each request before reading the
 * next. A request first meets the canned replies, then a hold, then a fault, and only then goes to
 * the media join, the event socket or the router; deliver writes the answer with the fault's delay
 * or cut applied. Helpers return false when the connection must end, and serve_requests then
 * simply returns. The loop holds the state mutex only while a token is looked up or the router
 * answers, so a pause or a slow client does not block the other connections there.
 */
#include "session.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tirna::testnode {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Response = http::response<http::string_body>;

namespace {

Response to_response(const Answer& answer, unsigned version, bool keep_alive) {
  Response response{static_cast<http::status>(answer.status), version};
  if (!answer.content_type.empty()) response.set(http::field::content_type, answer.content_type);
  for (const auto& [name, value] : answer.headers) response.set(name, value);
  response.body() = answer.body;
  response.keep_alive(keep_alive);
  // Sets Content-Length from the body, so it must come after the body is in place.
  response.prepare_payload();
  return response;
}

// Room for the largest body a route takes: a sealed history, or an image in base64.
std::uint64_t body_limit(const TestNodeOptions& options) {
  // Base64 grows data by a third, so twice the image size leaves room to spare. With small options
  // the 4 MiB floor decides: 4194304 + 65536 = 4259840 bytes.
  return std::max({options.max_history_bytes, options.max_image_bytes * 2, std::uint64_t{4} << 20}) + (1 << 16);
}

// The canned body, then spaces while the client reads, under a head announcing far more.
template <class Stream>
void serve_endless(Stream& stream, const Reply& canned) {
  // Stops after about 256 MiB, so a client that never gives up reading cannot keep this loop
  // running forever.
  constexpr std::uint64_t kWrittenAtMost = std::uint64_t{256} << 20;
  Response response{static_cast<http::status>(canned.status), 11};
  if (!canned.content_type.empty()) response.set(http::field::content_type, canned.content_type);
  // The length is set by hand; prepare_payload would replace it with the real size of the body.
  response.content_length(*canned.announced_length);
  http::response_serializer<http::string_body> serializer(response);
  boost::system::error_code error;
  http::write_header(stream, serializer, error);
  if (!error) asio::write(stream, asio::buffer(canned.body), error);
  const std::string filler(64 * 1024, ' ');
  for (std::uint64_t written = canned.body.size(); !error && written < kWrittenAtMost; written += filler.size()) {
    asio::write(stream, asio::buffer(filler), error);
  }
}

// False when the connection is to end.
template <class Stream>
bool serve_canned(TestNode::Impl& node, Stream& stream, const Reply& canned, const HttpRequest& request) {
  boost::system::error_code error;
  if (!node.pause(canned.head_delay)) return false;
  // Raw bytes go out exactly as given. Nothing here knows where such a reply ends, so the
  // connection is not used for another request.
  if (canned.raw) {
    asio::write(stream, asio::buffer(*canned.raw), error);
    return false;
  }
  if (canned.announced_length) {
    serve_endless(stream, canned);
    return false;
  }
  Response response{static_cast<http::status>(canned.status), 11};
  if (!canned.content_type.empty()) response.set(http::field::content_type, canned.content_type);
  response.body() = canned.body;
  response.prepare_payload();
  response.keep_alive(request.keep_alive());
  http::response_serializer<http::string_body> serializer(response);
  // Sending the head by itself lets body_delay fall between head and body. The serializer
  // remembers what it has written, so the later write sends only the body.
  http::write_header(stream, serializer, error);
  if (error || !node.pause(canned.body_delay)) return false;
  http::write(stream, serializer, error);
  return !error && request.keep_alive();
}

// Writes the route's answer as the fault (if any) lets it through; false when the connection is
// to end.
template <class Stream>
bool deliver(TestNode::Impl& node, Stream& stream, Response& response, const std::optional<Fault>& fault) {
  boost::system::error_code error;
  // Without a fault the value is only a filler: the tests below also check `fault`, and none of
  // them looks for refuse.
  const Fault::Kind kind = fault ? fault->kind : Fault::Kind::refuse;
  // The route has already run, so its changes stay although the client never sees an answer.
  if (fault && kind == Fault::Kind::drop_after) return false;
  if (fault && kind == Fault::Kind::late_head && !node.pause(fault->delay)) return false;
  if (fault && (kind == Fault::Kind::late_body || kind == Fault::Kind::short_body)) {
    http::response_serializer<http::string_body> serializer(response);
    http::write_header(stream, serializer, error);
    if (error) return false;
    if (kind == Fault::Kind::short_body) {
      const auto& body = response.body();
      // The head has announced the whole body. With 100 bytes and a keep of 40, the client gets 40
      // and then loses the connection; min covers a keep larger than the body.
      asio::write(stream, asio::buffer(body.data(), std::min(fault->keep, body.size())), error);
      return false;
    }
    if (!node.pause(fault->delay)) return false;
    http::write(stream, serializer, error);
    return !error && response.keep_alive();
  }
  http::write(stream, response, error);
  return !error && response.keep_alive();
}

constexpr std::string_view kMediaJoin = "/media/join/";

// A join of the media server: the token must be one the node handed out for this conversation;
// it is used up, and the media server answers without the node's state held.
Answer join_media(TestNode::Impl& node, const HttpRequest& request, std::string_view room_text) {
  // With exceptions off, bad JSON gives a discarded value that is not an object, so it ends in the
  // 400 below.
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const auto room = common::Uuid::parse(room_text);
  if (!body.is_object() || !body.contains("token") || !body["token"].is_string() || !room) {
    return json_answer({{"error", "bad join request"}}, 400);
  }
  std::optional<std::pair<common::Uuid, common::Uuid>> grant;
  {
    std::lock_guard lock(node.state.mutex);
    const auto found = node.state.media_tokens.find(body["token"].get<std::string>());
    // A token presented for the wrong conversation is refused but not used up. On a match the pair
    // is copied before the erase destroys the entry.
    if (found != node.state.media_tokens.end() && found->second.first == *room) {
      grant = found->second;
      node.state.media_tokens.erase(found);
    }
  }
  if (!grant) return json_answer({{"error", "invalid media token"}}, 403);
  const MediaReply reply = node.options.media->join(grant->first, grant->second, request.body());
  return {.status = reply.status, .body = reply.body};
}

}  // namespace

template <class Stream>
void serve_requests(TestNode::Impl& node, Stream& stream, asio::io_context& io) {
  // Lives outside the loop because a read may already take in the start of the next request; those
  // bytes must be there for the next turn.
  beast::flat_buffer buffer;
  for (;;) {
    // A parser handles one message only, so each request gets a new one.
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit(node.options));
    boost::system::error_code error;
    http::read(stream, buffer, parser, error);
    // Covers a client that has closed the connection as well as a body over the limit; neither
    // gets a reply.
    if (error) return;
    const HttpRequest request = parser.release();
    // Drops the query: "/v1/a?b=1" becomes "/v1/a". Without a '?' find gives npos, and substr
    // keeps the whole target.
    const std::string path(request.target().substr(0, request.target().find('?')));
    // A canned reply skips the rest of the loop, so it neither waits for a hold nor takes a fault.
    if (const auto canned = node.arrived(request, path)) {
      if (!serve_canned(node, stream, *canned, request)) return;
      continue;
    }
    if (!node.wait_while_held(request, path)) return;
    const auto fault = node.faults.take(path, request.method_string());
    // Dropped before any route runs, so no route changes the state; drop_after in deliver loses
    // the answer only after the route has run.
    if (fault && fault->kind == Fault::Kind::drop) return;
    if (fault && fault->kind == Fault::Kind::held && !node.wait_for_release()) return;
    Answer answer;
    // A refusal stands in for the route, which is not run. replace_answer below lets the route run
    // and then swaps its answer.
    if (fault && fault->kind == Fault::Kind::refuse) {
      answer = {.status = fault->status, .body = fault->body};
    } else if (node.options.media && request.method() == http::verb::post && path.starts_with(kMediaJoin)) {
      answer = join_media(node, request, path.substr(kMediaJoin.size()));
    } else if (path == "/v1/ws" && beast::websocket::is_upgrade(request)) {
      // The event socket takes over the stream for good, so the loop does not resume. It starts
      // without the state mutex held by this function.
      return serve_events(node, stream, io, request);
    } else {
      // The lock ends with this block, before deliver pauses or writes.
      std::lock_guard lock(node.state.mutex);
      answer = node.router.answer(request, node.node);
    }
    if (fault && fault->kind == Fault::Kind::replace_answer) answer = {.status = fault->status, .body = fault->body};
    Response response = to_response(answer, request.version(), request.keep_alive());
    if (!deliver(node, stream, response, fault)) return;
  }
}

// The template's body is only in this file, so other files link against these two instances. A
// further stream type needs its own line here.
template void serve_requests(TestNode::Impl&, Tcp::socket&, asio::io_context&);
template void serve_requests(TestNode::Impl&, TlsStream&, asio::io_context&);

}  // namespace tirna::testnode

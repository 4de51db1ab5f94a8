// Load on the test node over loopback: 8 clients post 10,000 messages in all to one conversation
// while 8 event sockets of other members each receive every notification. Reports messages and
// notifications per second; fails the run when a notification is lost or takes longer than the
// bound to arrive.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "tirna/common/uuid.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = boost::asio::ip::tcp;
using nlohmann::json;

constexpr int kPosters = 8;
constexpr int kListeners = 8;
// Has to be a multiple of kPosters: each poster sends kMessages / kPosters posts, here 10,000 / 8
// = 1,250, and each listener counts up to kMessages. With 3 posters the division would give 3 ×
// 3,333 = 9,999 posts, one short of what the listeners wait for.
constexpr int kMessages = 10'000;
// Every wait of a listener for its next frame; a run past it counts as lost notifications.
constexpr int kFrameWaitSeconds = 30;

std::string b64(const std::uint8_t* data, std::size_t size) {
  // The encoded length includes the terminating NUL that libsodium writes: 14 bytes become 20
  // characters and need 21. The last resize drops the NUL, which would otherwise end up inside the
  // JSON strings.
  std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// One keep-alive HTTP connection to the node.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : socket_(io_) {
    Tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve("127.0.0.1", std::to_string(port)));
  }

  // Sends one request and blocks for its answer, so a connection carries one exchange at a time.
  // Any status from 300 up throws with the target and the answer's body; an answer without a body
  // gives a null json, since parsing an empty text would throw.
  json request(http::verb method, const std::string& target, const json& body, const std::string& token = {}) {
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
    request.body() = body.dump();
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    request.prepare_payload();
    http::write(socket_, request);
    http::response<http::string_body> response;
    // The read may take in more bytes than this response needs; they stay in the member buffer for
    // the next call, which a local buffer would lose.
    http::read(socket_, buffer_, response);
    if (response.result_int() >= 300) throw std::runtime_error(target + ": " + response.body());
    return response.body().empty() ? json() : json::parse(response.body());
  }

 private:
  // Declared before the socket, which is built on it and must be destroyed first.
  boost::asio::io_context io_;
  Tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// A registered account signed in with its Ed25519 key: its bearer token.
std::string sign_up(Connection& node, const std::string& name) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_keypair(public_key.data(), secret_key.data());
  node.request(http::verb::post, "/v1/identity/register",
               {{"identity_pubkey", b64(public_key.data(), public_key.size())}, {"invite", nullptr}, {"username", name}});
  const json challenge = node.request(http::verb::post, "/v1/identity/challenge", {{"username", name}});
  const std::string nonce_text = challenge["nonce"];
  // Sized by the base64 text, which is longer than what it decodes to: 44 characters hold at most
  // 33 bytes. The decoder reports the real length in nonce_size, and only that many bytes are
  // signed; signing the whole vector would add trailing zeros.
  std::vector<std::uint8_t> nonce(nonce_text.size());
  std::size_t nonce_size = 0;
  sodium_base642bin(nonce.data(), nonce.size(), nonce_text.data(), nonce_text.size(), nullptr, &nonce_size, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, nonce.data(), nonce_size, secret_key.data());
  const json login = node.request(http::verb::post, "/v1/identity/login",
                                  {{"challenge_id", challenge["challenge_id"]}, {"signature", b64(signature.data(), signature.size())}});
  return login["token"];
}

// Counts the frames on one event socket until it has them all or a wait runs past its bound.
class Listener {
 public:
  Listener(std::uint16_t port, const std::string& token) : ws_(io_) {
    Tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    const timeval limit{kFrameWaitSeconds, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The decorator edits the upgrade request, so the bearer token has to be set up before the
    // handshake sends it.
    ws_.set_option(beast::websocket::stream_base::decorator(
        [token](beast::websocket::request_type& request) { request.set(http::field::authorization, "Bearer " + token); }));
    ws_.handshake("127.0.0.1", "/v1/ws");
    // Starts after the handshake, so the thread has the stream's reads to itself. It holds `this`,
    // so a Listener must stay at one address; the benchmark keeps each behind a unique_ptr.
    reader_ = std::thread([this] {
      beast::flat_buffer buffer;
      while (received_ < kMessages) {
        beast::error_code error;
        ws_.read(buffer, error);
        // An error ends the thread with the count as it stands, which finish() then returns as a
        // number below kMessages.
        if (error) return;
        // A read appends to the buffer; the frames are only counted, so each is discarded to keep
        // the buffer from growing.
        buffer.clear();
        ++received_;
      }
    });
  }
  // When the benchmark leaves early, finish() has not run and the reader may be blocked in a read.
  // Shutting the socket down wakes it with an error so that the join returns; destroying a thread
  // still joinable would end the program. After finish() there is nothing left to join.
  ~Listener() {
    ::shutdown(ws_.next_layer().native_handle(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
  }
  // Waits for the reader: every frame, or a wait past its bound.
  int finish() {
    // May be called once per listener: joining a second time throws.
    reader_.join();
    return received_;
  }

 private:
  boost::asio::io_context io_;
  beast::websocket::stream<Tcp::socket> ws_;
  std::atomic<int> received_ = 0;
  std::thread reader_;
};

void BM_PostsWithListeners(benchmark::State& state) {
  // Returns 1 when the library is already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return state.SkipWithError("libsodium could not be initialised");
  for (auto _ : state) {
    // A new node for each iteration, so the fixed account names can be registered again.
    tirna::testnode::TestNode node({.log_requests = false});
    Connection setup(node.port());
    std::vector<std::string> posters, listeners;
    json names = json::array();
    for (int i = 0; i < kPosters; ++i) posters.push_back(sign_up(setup, "poster" + std::to_string(i)));
    for (int i = 0; i < kListeners; ++i) {
      listeners.push_back(sign_up(setup, "listener" + std::to_string(i)));
      names.push_back("listener" + std::to_string(i));
    }
    // Starts at 1 because poster0 creates the conversation with its own token; the list names the
    // other 15 members, 8 listeners and 7 posters.
    for (int i = 1; i < kPosters; ++i) names.push_back("poster" + std::to_string(i));
    const std::string conversation = tirna::common::Uuid::random_v4().to_string();
    setup.request(http::verb::post, "/v1/conversations",
                  {{"conversation_id", conversation}, {"member_usernames", names}, {"voice_encrypted", true}}, posters[0]);

    std::vector<std::unique_ptr<Listener>> sockets;
    for (const std::string& token : listeners) sockets.push_back(std::make_unique<Listener>(node.port(), token));
    // Posting waits until the node itself reports all the sockets; a message posted before that
    // could miss a listener.
    if (!node.wait_for_sockets(kListeners, std::chrono::seconds(10))) return state.SkipWithError("sockets did not open");

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    std::atomic<int> failed = 0;
    for (int i = 0; i < kPosters; ++i) {
      // The token is copied into each thread; the rest is taken by reference, which holds because
      // the threads are joined within the same iteration.
      clients.emplace_back([&, token = posters[i]] {
        // An exception leaving a thread would end the program, so it is counted here and reported
        // after the joins. The client's remaining posts are dropped.
        try {
          Connection connection(node.port());
          // The length 14 leaves out the literal's NUL. One body serves all of this client's
          // posts.
          const json body = {{"ciphertext", b64(reinterpret_cast<const std::uint8_t*>("sealed payload"), 14)}};
          for (int n = 0; n < kMessages / kPosters; ++n) {
            connection.request(http::verb::post, "/v1/conversations/" + conversation + "/messages", body, token);
          }
        } catch (const std::exception&) {
          ++failed;
        }
      });
    }
    for (auto& client : clients) client.join();
    const auto posted = std::chrono::steady_clock::now();
    int least = kMessages;
    // Every listener is joined even after one came up short, and the lowest count decides the
    // result.
    for (auto& socket : sockets) least = std::min(least, socket->finish());
    const auto delivered = std::chrono::steady_clock::now();
    // Checked before the counts, since a failed post also leaves the listeners short and would
    // otherwise be reported as lost notifications.
    if (failed) return state.SkipWithError("a post failed");
    if (least != kMessages) return state.SkipWithError("notifications were lost");

    const double seconds = std::chrono::duration<double>(delivered - started).count();
    state.SetIterationTime(seconds);
    // The two rates cover different spans: messages up to the last answered post, notifications up
    // to the last listener's end. With 80,000 notifications, a span of 2 seconds gives 40,000 per
    // second.
    state.counters["messages_per_s"] = kMessages / std::chrono::duration<double>(posted - started).count();
    state.counters["notifications_per_s"] = double(kMessages) * kListeners / seconds;
  }
}
// Manual time takes the span given to SetIterationTime, which leaves out the sign-ups and the
// opening of sockets. One iteration is already 10,000 posts.
BENCHMARK(BM_PostsWithListeners)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

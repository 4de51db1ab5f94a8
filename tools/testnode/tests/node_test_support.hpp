/*
 * Drives a test node over loopback HTTP and WebSocket connections and returns its replies as
 * status, text and JSON. The verb helpers of NodeTest go through call and send to send_with, which
 * builds the request and blocks until the answer is in. Signing up has a fixed order: register a
 * name with a public key, sign the login challenge, then register a device whose certificate the
 * identity key signs. The token from login authorises later requests and can open an
 * EventListener, whose thread queues incoming frames until a test takes them.
 */
#pragma once
// Shared by the test node's tests: an HTTP client over the project's own client, accounts whose
// keys really sign, and an event-socket listener over Boost.Beast.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "tirna/common/link.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/http/client.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::testnode::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// A status of 0 means no reply came: call returns a default Got after a transport failure, so a
// later check for a real HTTP status fails as well.
struct Got {
  int status = 0;
  std::string body;
  platform::http::Headers headers;
  // The body as JSON (null when it is not JSON).
  json value() const { return json::parse(body, nullptr, false).is_discarded() ? json() : json::parse(body); }
  // Gives an empty string for a body that is not JSON, is not an object or has no string under
  // "code", so comparing an unexpected reply fails the check instead of throwing.
  std::string code() const {
    const json v = value();
    return v.is_object() && v.contains("code") && v["code"].is_string() ? v["code"].get<std::string>() : "";
  }
};

// Tests reach 127.0.0.1 only: no proxy from the environment.
inline platform::http::ClientOptions direct() {
  platform::http::ClientOptions options;
  options.proxy = platform::http::Proxy::none();
  return options;
}

inline common::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string b64(common::ByteView bytes) {
  // The encoded length counts the closing NUL: 3 bytes become 4 characters, so the buffer starts
  // at 5.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // Cuts off that NUL, which would otherwise be sent as part of the JSON string.
  text.resize(text.size() - 1);
  return text;
}

// Malformed text gives an empty result, the same as empty text does, so a caller cannot tell the
// two apart.
inline common::Bytes unb64(const std::string& text) {
  // Decoding never yields more bytes than there are characters, so the text's own length is room
  // enough.
  common::Bytes bytes(text.size());
  std::size_t length = 0;
  // The first null means no characters are skipped, so a line break or space is refused. The last
  // one means text left over after the decoded part is an error too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  // Shrinks the buffer to what was decoded: "Zm9v" takes 4 bytes at first and ends as the 3 bytes
  // of "foo".
  bytes.resize(length);
  return bytes;
}

// An Ed25519 key pair.
struct Keys {
  // Draws a new random pair on each construction, so two default-made Keys do not match; copy the
  // object to keep the same identity.
  Keys() { crypto_sign_keypair(public_key.data(), secret_key.data()); }
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  // Makes a detached signature, without the message in it. The length pointer is null because an
  // Ed25519 signature has the fixed size crypto_sign_BYTES.
  common::Bytes sign(common::ByteView message) const {
    common::Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
    return signature;
  }
};

// Setting just the name is enough to build one: the two Keys members generate separate pairs by
// themselves, and sign_up fills in the ids and the token afterwards.
struct Account {
  std::string name = {};
  Keys identity = {};
  common::Uuid id = {};
  std::string token = {};
  common::Uuid device = {};
  Keys device_keys = {};  // stands in for the device's MLS signature key
};

// Reads the frames of one event socket on a thread of its own.
class EventListener {
 public:
  // Blocks until the handshake has ended. A failed TCP connect throws, while a refused upgrade is
  // kept in error_, so a test has to look at open() before it waits for frames.
  EventListener(std::uint16_t port, const std::string& token) {
    namespace websocket = boost::beast::websocket;
    using Tcp = boost::asio::ip::tcp;
    Tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    // Has to be set before the handshake, since it edits the upgrade request. With an empty token
    // no Authorization header is sent, which lets a test try an anonymous socket.
    ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      if (!token.empty()) request.set(boost::beast::http::field::authorization, "Bearer " + token);
    }));
    // The HTTP answer is stored in response_ so that refused_status can report it when the node
    // declines the upgrade.
    ws_.handshake(response_, "127.0.0.1", "/v1/ws", error_);
    // Without a successful handshake no thread starts, and the destructor then finds nothing to
    // join.
    if (!error_) reader_ = std::thread([this] { read_all(); });
  }

  // The shutdown makes a read that is blocked in read_all fail, which ends its loop. Without it
  // the join would wait until the node sent something or closed the connection. The join must come
  // before the members are destroyed, because the thread uses them.
  ~EventListener() {
    ::shutdown(ws_.next_layer().native_handle(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
  }

  // Tells how the handshake ended, not whether the socket is still up: read_all keeps its later
  // errors to itself.
  bool open() const { return !error_; }
  int refused_status() const { return static_cast<int>(response_.result_int()); }

  // The next frame, or none when `limit` passes first.
  std::optional<std::string> next(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a frame queued earlier is returned at once. A
    // closed socket does not cut the wait short; the caller gets none after the full limit.
    if (!arrived_.wait_for(lock, limit, [this] { return !frames_.empty(); })) return std::nullopt;
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

 private:
  void read_all() {
    for (;;) {
      // A read appends to its buffer, so a new one for each round keeps two messages from running
      // together.
      boost::beast::flat_buffer buffer;
      boost::beast::error_code error;
      ws_.read(buffer, error);
      if (error) return;
      {
        // Held just for the push, not during the blocking read, so next can take frames while the
        // thread waits for more.
        std::lock_guard lock(mutex_);
        frames_.push_back(boost::beast::buffers_to_string(buffer.data()));
      }
      arrived_.notify_all();
    }
  }

  // Declared before ws_, which is built from it and must be destroyed first. Nothing runs this
  // context, as the socket calls here are all blocking ones.
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  boost::beast::websocket::response_type response_;
  boost::beast::error_code error_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  std::thread reader_;
};

// GoogleTest builds a new fixture object for each test, so every test has its own node and no
// accounts carry over.
class NodeTest : public ::testing::Test {
 protected:
  NodeTest() : NodeTest(TestNodeOptions{}) {}
  explicit NodeTest(TestNodeOptions options) : node_(std::move(options)) {}

  // One request through the project's HTTP client; a transport failure fails the test.
  Got call(platform::http::Method method, const std::string& path, std::optional<json> body = std::nullopt,
           const std::string& token = {}, platform::http::Headers headers = {}) {
    // A missing body and a JSON null differ: the first sends no bytes and no Content-Type, the
    // second sends the text "null" as JSON.
    const std::string text = body ? body->dump() : std::string{};
    auto result = send(method, path, common::Bytes(text.begin(), text.end()), token, std::move(headers), body.has_value());
    // The text after << is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(result) << path << ": " << result.error().text();
    if (!result) return {};
    return {result->status, std::string(result->body.begin(), result->body.end()), result->headers};
  }

  // Hands back the raw result without checking it, for tests in which a transport failure is the
  // expected outcome.
  common::Result<platform::http::Response> send(platform::http::Method method, const std::string& path, common::Bytes body,
                                                const std::string& token, platform::http::Headers headers = {},
                                                bool json_body = false, platform::http::TimeLimits limits = {}) {
    return send_with(client(), method, path, std::move(body), token, std::move(headers), json_body, limits);
  }

  // Through a client of its own, on a connection of its own: libcurl sends a request again once
  // when a reused connection closes without an answer, which would hide a dropped request.
  common::Result<platform::http::Response> send_fresh(platform::http::Method method, const std::string& path,
                                                      common::Bytes body, const std::string& token,
                                                      platform::http::TimeLimits limits = {}) {
    // The client is local, which works because send_with waits for the answer before it returns.
    auto fresh = platform::http::Client::create(direct());
    return send_with(*fresh, method, path, std::move(body), token, {}, !body.empty(), limits);
  }

  common::Result<platform::http::Response> send_with(const platform::http::Client& through, platform::http::Method method,
                                                     const std::string& path, common::Bytes body, const std::string& token,
                                                     platform::http::Headers headers, bool json_body,
                                                     platform::http::TimeLimits limits) {
    platform::http::Request request{.method = method, .url = node_.address() + path, .headers = std::move(headers),
                                    .body = std::move(body), .limits = limits};
    if (json_body) request.headers.set("Content-Type", "application/json");
    if (!token.empty()) request.headers.set("Authorization", "Bearer " + token, true);
    // Turns the asynchronous send into a plain call, so requests in a test happen strictly in the
    // order written.
    return runtime_.block_on(through.send(std::move(request)));
  }

  Got get(const std::string& path, const std::string& token = {}) { return call(platform::http::Method::get, path, {}, token); }
  Got post(const std::string& path, json body, const std::string& token = {}) {
    return call(platform::http::Method::post, path, std::move(body), token);
  }
  Got put(const std::string& path, json body, const std::string& token = {}) {
    return call(platform::http::Method::put, path, std::move(body), token);
  }
  Got patch(const std::string& path, json body, const std::string& token = {}) {
    return call(platform::http::Method::patch, path, std::move(body), token);
  }
  Got del(const std::string& path, const std::string& token = {}) { return call(platform::http::Method::del, path, {}, token); }

  // Without an invite the field is still sent, as an explicit null.
  Got register_account(const std::string& name, const Keys& identity, json invite = nullptr) {
    return post("/v1/identity/register",
                {{"identity_pubkey", b64(identity.public_key)}, {"invite", invite}, {"username", name}});
  }

  // Challenge and login signed with `keys`: the login reply.
  Got sign_in(const std::string& name, const Keys& keys) {
    const Got challenge = post("/v1/identity/challenge", {{"username", name}});
    // A refused challenge is returned as the result, so the caller sees the status and code of
    // whichever step failed.
    if (challenge.status != 200) return challenge;
    // The signature covers the decoded bytes of the nonce, not its base64 text.
    const auto nonce = unb64(challenge.value()["nonce"]);
    return post("/v1/identity/login",
                {{"challenge_id", challenge.value()["challenge_id"]}, {"signature", b64(keys.sign(nonce))}});
  }

  json device_body(const Account& account, const common::Uuid& device, const Keys& device_keys) {
    const std::string address = common::user_address_text(account.name, "testnode");
    // The signed statement ties the account's address to the device's public key. The device keys
    // are passed separately from the account, so a further device can be certified with the same
    // identity.
    const auto statement = common::device_cert_statement(common::as_bytes(address), device_keys.public_key);
    return {{"cert", b64(account.identity.sign(statement))},
            {"device_id", device.to_string()},
            {"name", "test box"},
            {"signature_pubkey", b64(device_keys.public_key)}};
  }

  // A registered, signed-in account with one registered device.
  Account sign_up(const std::string& name) {
    Account account{.name = name};
    // EXPECT rather than ASSERT, here and in the other helpers that return a value, because ASSERT
    // can be used only in functions returning void.
    EXPECT_EQ(register_account(name, account.identity).status, 201);
    const Got login = sign_in(name, account.identity);
    EXPECT_EQ(login.status, 200) << login.body;
    account.token = login.value()["token"];
    account.id = *common::Uuid::parse(login.value()["user_id"].get<std::string>());
    account.device = common::Uuid::random_v4();
    EXPECT_EQ(post("/v1/devices", device_body(account, account.device, account.device_keys), account.token).status, 204);
    return account;
  }

  // A conversation of `owner` with the others as members.
  common::Uuid conversation(const Account& owner, const std::vector<const Account*>& others = {}) {
    // The caller chooses the id, as the 204 reply carries none. The owner is not listed among the
    // names; the token identifies them.
    const auto id = common::Uuid::random_v4();
    json names = json::array();
    for (const Account* other : others) names.push_back(other->name);
    EXPECT_EQ(post("/v1/conversations", {{"conversation_id", id.to_string()}, {"member_usernames", names},
                                         {"voice_encrypted", true}}, owner.token).status, 204);
    return id;
  }

  // Takes further fields such as "push" or "commit_epoch" through `extra`. Any "ciphertext" in it
  // is overwritten with the base64 of a fixed word; nothing is encrypted here.
  Got post_message(const common::Uuid& conversation, const Account& sender, json extra = json::object()) {
    extra["ciphertext"] = b64(common::as_bytes("sealed"));
    return post("/v1/conversations/" + conversation.to_string() + "/messages", extra, sender.token);
  }

  const platform::http::Client& client() {
    // Made on first use and then kept, so later calls can reuse its connections; send_fresh is the
    // way round that.
    if (!client_) {
      auto made = platform::http::Client::create(direct());
      client_.emplace(std::move(*made));
    }
    return *client_;
  }

  // Members are destroyed in reverse order, so the client goes first, then the node, and the
  // runtime that ran the requests last.
  platform::async::Runtime runtime_{2};
  TestNode node_;
  std::optional<platform::http::Client> client_;
};

inline std::string str(const common::Uuid& id) { return id.to_string(); }

}  // namespace tirna::testnode::testing

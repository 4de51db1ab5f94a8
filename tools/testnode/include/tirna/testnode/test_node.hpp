#pragma once
// A node for tests and local runs: the whole REST API under "/v1" that the client speaks, the blob
// API and the event WebSocket ("/v1/ws"), on 127.0.0.1 at a port the system chooses, with every
// piece of state in memory. tools/testnode/README.md lists the routes and the node rules it
// chose where the client leaves them open.
//
// Beside the real routes a test can:
// - switch any path to a canned reply (set_reply), which also refuses an upgrade there;
// - put faults in front of a route (add_fault), of a blob part or of the blob status;
// - expire tokens, so the next request gets 401 and the client signs in again;
// - seed what the client cannot create itself (categories, emojis, stickers, TURN settings).
// Every method under "/v1/admin" except the report pages echoes method, path and body.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/testnode/fault.hpp"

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
  // When set, the head announces a body of this many bytes, and `body` is followed by spaces
  // until the client stops reading or 256 MiB in all were written; the connection then ends.
  std::optional<std::uint64_t> announced_length = std::nullopt;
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

// The ICE server settings GET "/v1/voice/turn_config" answers with.
struct TurnConfig {
  std::vector<std::string> stun_urls = {};
  std::string turn_url = {};
  std::string username = {};
  std::string credential = {};
};

// The answer of the media server to one join.
struct MediaReply {
  int status = 200;
  std::string body = {};  // JSON
};

// A media server the node serves behind the join path of its media tokens.
class MediaServer {
 public:
  virtual ~MediaServer() = default;
  // One join of `participant` to the call of conversation `room`, with the client's JSON body
  // (its token already checked and used up by the node). Called on a connection's thread; may
  // wait for the answer.
  virtual MediaReply join(const common::Uuid& room, const common::Uuid& participant, const std::string& body) = 0;
};

struct TestNodeOptions {
  std::string min_client_version = "0.1.0";
  // The node's OPRF private key (32 bytes); the fixed test key when empty.
  common::SecretBytes oprf_key = {};
  // Serve HTTPS and WSS with a fresh self-signed certificate for "localhost" and 127.0.0.1.
  bool tls = false;
  // Listen on this port; 0: a port the system chooses.
  std::uint16_t port = 0;
  // The node's name: the host part of every user address on it.
  std::string server_name = "testnode";
  // "open", "invite" (an invite from create_registration_invite is needed) or "closed".
  std::string registration = "open";
  // Unset: GET "/v1/voice/turn_config" answers 404.
  std::optional<TurnConfig> turn = std::nullopt;
  // Unset: the join path of a media token answers 404, as a node without a media server does.
  std::shared_ptr<MediaServer> media = nullptr;
  int max_servers_per_user = 10;
  std::uint64_t max_blob_bytes = 64ull << 20;
  // The sealed bytes of one user's blobs that no other device has received yet.
  std::uint64_t blob_quota_bytes = 256ull << 20;
  std::uint64_t max_image_bytes = 1ull << 20;
  std::uint64_t max_history_bytes = 64ull << 20;
  // Keep every request for requests() and last_request(); a long-running node turns it off.
  bool log_requests = true;
};

class TestNode {
 public:
  // Returns once the node accepts connections.
  explicit TestNode(TestNodeOptions options = {});
  ~TestNode();
  TestNode(const TestNode&) = delete;
  TestNode& operator=(const TestNode&) = delete;

  std::uint16_t port() const noexcept;
  // "http://127.0.0.1:<port>" ("https://" with TLS), the node address a client is given.
  std::string address() const;
  // With TLS: the certificate in PEM form, for a client to trust.
  const std::string& certificate_pem() const noexcept;

  // The fixed OPRF private key the node uses unless given another.
  static common::SecretBytes test_oprf_key();
  const common::SecretBytes& oprf_key() const noexcept;

  // Every request to `path` (the target without its query) gets `reply` until cleared.
  void set_reply(std::string path, Reply reply);
  void clear_reply(const std::string& path);

  // Requests to `path` (the target without its query) meet `fault`; faults of one path are used
  // up one after another, in the order added.
  void add_fault(std::string path, Fault fault);
  void clear_faults();
  // The next `times` uploads of part `index` of any blob are answered with `status`.
  void fail_blob_part(std::uint64_t index, int times, int status = 503);
  // Uploads of part `index` of any blob wait, before their route runs, until release_blob_parts
  // (or the node stops): a test catches a transfer between two parts. wait_for_held_part is true
  // once such an upload waits, false when `limit` passed first.
  void hold_blob_part(std::uint64_t index);
  void release_blob_parts();
  bool wait_for_held_part(std::chrono::milliseconds limit) const;
  // The next `times` blob status replies report the parts received plus `delta` (never below 0).
  void misreport_blob_status(std::int64_t delta, int times = 1);

  // The requests received so far, oldest first.
  std::vector<SeenRequest> requests() const;
  std::optional<SeenRequest> last_request(std::string_view path) const;

  // Sends {"conversation_id": id} to every open event socket.
  void notify(const std::string& conversation_id);
  // Waits until at least `count` event sockets have been opened (accepted by the node), counting
  // those closed since; false when `limit` passes first.
  bool wait_for_sockets(std::size_t count, std::chrono::milliseconds limit);

  // Every token handed out so far (or those of one account) is refused with 401 from now on.
  void expire_tokens();
  void expire_tokens(std::string_view username);

  // Accounts, as an administrator of the node would change them.
  std::optional<common::Uuid> user_id(std::string_view username) const;
  void set_admin(std::string_view username);
  void disable_account(std::string_view username);
  // The account's identity key is replaced without any key-change statement, as a node that swaps
  // a user's key would: its tokens expire and a sign-in signed with an earlier key is refused as
  // "account_key_changed".
  void replace_identity_key(std::string_view username, common::ByteView public_key);
  // Serves one more key change of the account (after those it holds), as given, unchecked: a
  // node forging a statement.
  void publish_key_change(std::string_view username, common::ByteView new_key, common::ByteView old_signature,
                          common::ByteView new_signature);
  // A one-time invite code for registration.
  std::string create_registration_invite();

  // What the client can only read: a server's channel categories, emojis and stickers.
  common::Uuid add_category(const common::Uuid& server, std::string name);
  void set_channel_category(const common::Uuid& server, const common::Uuid& channel,
                            std::optional<common::Uuid> category);
  common::Uuid add_emoji(const common::Uuid& server, std::string name, common::Bytes image);
  common::Uuid add_sticker(const common::Uuid& server, std::string name, common::Bytes image);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirna::testnode

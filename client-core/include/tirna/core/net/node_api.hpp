#pragma once
// The API handle: a node's API base and the one HTTP client every REST request to it goes
// through, with the client version on every request and the node's time limits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/http/client.hpp"

namespace tirna::core {

// The version this client reports to every node and compares with a node's minimum.
inline constexpr std::string_view CLIENT_VERSION = "0.7.16";
inline constexpr std::string_view kClientVersionHeader = "x-tirna-version";

inline constexpr std::chrono::milliseconds kConnectLimit = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kRequestLimit = std::chrono::seconds(30);

// The longest reply body read from the node where a request sets no limit of its own: room for
// the largest listing, group info or key package a node sends, far below what would hurt.
inline constexpr std::size_t kReplyLimit = std::size_t{8} << 20;
// A message list: this many messages, each with a ciphertext of at most kCiphertextLimit bytes
// in base64 and its other fields.
inline constexpr std::size_t kMessagePageSize = 500;
inline constexpr std::size_t kCiphertextLimit = std::size_t{128} << 10;
inline constexpr std::size_t kMessageListLimit = kMessagePageSize * (kCiphertextLimit / 3 * 4 + 256);
// A sealed history of a history transfer.
inline constexpr std::size_t kHistoryBlobLimit = std::size_t{256} << 20;

struct NodeApi {
  // `address` is the node address; it is not checked here, so an unusable one makes every
  // request through the handle fail when it is sent.
  explicit NodeApi(std::string_view address);

  // The address without surrounding white space and trailing "/", followed by "/v1".
  std::string base;
  // Shared by every request through this handle, with its connection pool.
  platform::http::Client client;
};

// A new client with the version header, the connect and whole-request limits and kReplyLimit.
platform::http::Client http_client();

// 30 s plus one millisecond per 32 uploaded bytes (counted before any base64 encoding).
std::chrono::milliseconds upload_timeout(std::uint64_t bytes) noexcept;

struct DownloadLimits {
  std::chrono::milliseconds head = std::chrono::seconds(30);
  std::chrono::milliseconds total = std::chrono::seconds(300);
  // A body longer than this many bytes fails the reading (FailureKind::body_limit); none: the
  // request's own limit, or else the client's.
  std::optional<std::size_t> body{};
};

// Sends a download: the reply head must arrive within `limits.head` ("core-send-download-1"
// otherwise), and the caller reads the body within what is left of `limits.total` and up to
// `limits.body` bytes. The status is not examined here.
platform::async::Task<common::Result<platform::http::ResponseStream>> send_download(
    const NodeApi& api, platform::http::Request request, DownloadLimits limits = {});

// Sets `value` as the request's body with the JSON content type.
void set_json_body(platform::http::Request& request, const nlohmann::json& value);

// The body of a posted message: "push": false only without push (the mention flag then
// dropped), "mention_everyone": true only with push.
nlohmann::json message_post_body(common::ByteView ciphertext, bool push, bool mention_everyone);

// The node's root address: `base` without its trailing "/v1" suffixes.
std::string_view strip_api_suffix(const NodeApi& api) noexcept;

// The node's host name in lower case, empty when there is none.
std::string server_host(const NodeApi& api);

}  // namespace tirna::core

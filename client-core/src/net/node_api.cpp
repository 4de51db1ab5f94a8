/*
 * Prepares what the requests share: a base address ending in "/v1", to which they append their
 * paths, and an HTTP client with a version header and default limits. Further helpers write JSON
 * bodies, stretch the time limit for uploads and replace the limits for downloads. The client is
 * built once per NodeApi, in its constructor.
 */
#include "tirna/core/net/node_api.hpp"

#include <cstdlib>
#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/base64.hpp"
#include "unicode_space.hpp"

namespace tirna::core {

namespace http = platform::http;

namespace {

// Trimming comes first, since a trailing space would hide the slashes behind it. For example,
// "host// " becomes "host/v1".
std::string api_base(std::string_view address) {
  std::string_view root = net_detail::trim_unicode_space(address);
  while (root.ends_with('/')) root.remove_suffix(1);
  return std::string(root) + "/v1";
}

}  // namespace

NodeApi::NodeApi(std::string_view address) : base(api_base(address)), client(http_client()) {}

http::Client http_client() {
  http::ClientOptions options;
  options.default_headers.add(std::string(kClientVersionHeader), std::string(CLIENT_VERSION));
  options.limits.connect = kConnectLimit;
  options.limits.total = kRequestLimit;
  options.body_limit = kReplyLimit;
  auto client = http::Client::create(std::move(options));
  if (!client) {
    // The settings are fixed, so this is a fault of the build, not of any input.
    common::write_diagnostic("[net] построение HTTP-клиента с постоянными настройками не может завершиться ошибкой");
    std::abort();
  }
  return *std::move(client);
}

std::chrono::milliseconds upload_timeout(std::uint64_t bytes) noexcept {
  // Dividing by 32 allows one millisecond per 32 bytes on top of the normal limit: 3,200,000 bytes
  // add 100,000 ms, or 100 seconds.
  return kRequestLimit + std::chrono::milliseconds(bytes / 32);
}

platform::async::Task<common::Result<http::ResponseStream>> send_download(const NodeApi& api, http::Request request,
                                                                         DownloadLimits limits) {
  request.limits.head = limits.head;
  request.limits.total = limits.total;
  auto reply = co_await api.client.open(std::move(request), limits.body);
  // Only a timeout while waiting for the response head gets its own message; other failures reach
  // the caller unchanged.
  if (!reply && http::failure_kind(reply.error()) == http::FailureKind::head_timed_out) {
    co_return common::fail(common::message_error("core-send-download-1"));
  }
  co_return reply;
}

void set_json_body(http::Request& request, const nlohmann::json& value) {
  // Strings inside the value must be valid UTF-8, because dump() with its default settings throws
  // on anything else.
  const std::string text = value.dump();
  request.body.assign(text.begin(), text.end());
  request.headers.set("Content-Type", "application/json");
}

nlohmann::json message_post_body(common::ByteView ciphertext, bool push, bool mention_everyone) {
  nlohmann::json body{{"ciphertext", to_b64(ciphertext)}};
  // Members are written only when they differ from the default. A message without push drops
  // mention_everyone even if the caller asked for it.
  if (!push) {
    body["push"] = false;
  } else if (mention_everyone) {
    body["mention_everyone"] = true;
  }
  return body;
}

std::string_view strip_api_suffix(const NodeApi& api) noexcept {
  // The result is a view into api.base and must not outlive it. Repeated suffixes go too, so
  // "host/v1/v1" gives "host".
  std::string_view root = api.base;
  while (root.ends_with("/v1")) root.remove_suffix(3);
  return root;
}

std::string server_host(const NodeApi& api) { return common::link_host(api.base); }

}  // namespace tirna::core

#pragma once
// The one shape of every request to the node's REST API: a URL from the API base with encoded
// segments, the bearer token, an optional body and time limit, the status check, and the reply
// read with its record's reader.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/http/request.hpp"

namespace tirna::core::request_frame {

namespace http = platform::http;
using platform::async::Task;
using Json = nlohmann::json;

// A text as one path segment: every byte but an ASCII letter, a digit, "-", "_" and "~" is
// percent-encoded, "." and "/" included, so no text can add a segment, a query or a fragment.
std::string segment(std::string_view text);
// The 36-character lower-case hyphenated form.
std::string segment(const common::Uuid& id);
// Decimal, with "-" before a negative value.
std::string segment(std::int64_t number);

// The API base followed by "/conversations/{id}" or "/servers/{id}".
std::string conversation_url(const NodeApi& api, const common::Uuid& conversation_id);
std::string server_url(const NodeApi& api, const common::Uuid& server_id);

// "?name=value" in form-URL encoding (a space as "+", every byte but a letter, a digit, "*",
// "-", "." and "_" percent-encoded).
std::string query(std::string_view name, std::string_view value);

// An optional body value: the value, or null with the key kept.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
// A JSON array of the texts, in order.
Json text_array(std::span<const std::string> texts);

// The bearer token a call sends, copied so that a call built outside a coroutine owns
// everything it sends.
struct Bearer {
  Bearer(std::string_view text) : token(text) {}  // implicit, so that calls read ".token = token"
  std::string token;
};

struct Call {
  http::Method method = http::Method::get;
  std::string url{};
  // Sent as "Authorization: Bearer …"; none only for the sign-in requests.
  std::optional<Bearer> token{};
  // The JSON body (keys in ascending byte order, compact), or raw bytes without a content type.
  std::optional<Json> json{};
  std::optional<common::Bytes> raw{};
  // Further headers, sent as they are (a byte range, say).
  http::Headers headers{};
  // Replaces the client's whole-request limit for this request.
  std::optional<std::chrono::milliseconds> limit{};
  // A status that ends the request with no result, tested before the status check.
  std::optional<int> none_on{};
  // A request that creates something on the node goes out at most once: the HTTP client never
  // sends it again by itself after a lost answer, which could create the thing twice.
  bool creates = false;
};

// Sends the call. A 2xx reply comes back with its body, `none_on` as none, any other status as
// check_status makes it; nothing is sent when the call cannot be built.
Task<common::Result<std::optional<http::Response>>> exchange(const NodeApi& api, Call call);

// The same through send_download: the head within `limits.head`, the whole body within
// `limits.total`; the body is read here.
Task<common::Result<std::optional<common::Bytes>>> download(const NodeApi& api, Call call, DownloadLimits limits);

// The reader's failure as the decoding error of the reply to `url`.
common::Error decoding_error(std::string_view url, common::Error reading);

// A reply of a request that created something but does not yield its id: the node accepted the
// request, so the error says so and carries AcceptedWithoutId.
common::Error accepted_without_id(common::Error reading);

// Reads `body` with `read`; a failure becomes the decoding error of `url`.
template <class Read>
auto read_reply(std::string_view url, common::ByteView body, Read read)
    -> std::invoke_result_t<Read&, common::json::Input> {
  auto value = read(common::json::Input(body));
  if (!value) return std::unexpected(decoding_error(url, std::move(value).error()));
  return value;
}

// Any JSON text as a generic value, for the replies of which one member is read.
common::Result<Json> read_json_value(common::json::Input body);

// A request without a result: any 2xx reply is success, its body ignored.
Task<common::Result<void>> send_unit(const NodeApi& api, Call call);

// A request whose reply is read with `read` into the record.
template <class Read>
auto send_read(const NodeApi& api, Call call, Read read) -> Task<std::invoke_result_t<Read&, common::json::Input>> {
  const std::string url = call.url;
  TIRNA_CO_TRY(auto reply, co_await exchange(api, std::move(call)));
  co_return read_reply(url, reply->body, read);
}

// The same for a request with `none_on`: none when the node answered that status.
template <class Read>
auto send_read_optional(const NodeApi& api, Call call, Read read)
    -> Task<common::Result<std::optional<typename std::invoke_result_t<Read&, common::json::Input>::value_type>>> {
  const std::string url = call.url;
  TIRNA_CO_TRY(auto reply, co_await exchange(api, std::move(call)));
  if (!reply) co_return std::nullopt;
  TIRNA_CO_TRY(auto value, read_reply(url, reply->body, read));
  co_return std::move(value);
}

// A request that creates something and returns its id: a 2xx reply that does not yield it is
// accepted_without_id over the decoding error.
template <class Read>
auto send_read_created(const NodeApi& api, Call call, Read read)
    -> Task<std::invoke_result_t<Read&, common::json::Input>> {
  const std::string url = call.url;
  TIRNA_CO_TRY(auto reply, co_await exchange(api, std::move(call)));
  auto value = read_reply(url, reply->body, read);
  if (!value) co_return std::unexpected(accepted_without_id(std::move(value).error()));
  co_return value;
}

}  // namespace tirna::core::request_frame

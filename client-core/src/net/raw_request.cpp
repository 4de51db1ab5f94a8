/*
 * Sends a request whose method, path and optional JSON body are chosen at run time, and returns
 * the reply as JSON. Method and path are checked before a request is built, then the bearer token
 * and the body are added. The reply must pass check_status before its text is parsed.
 * admin_attempt runs the same path with a token fetched from a TokenSource.
 */
#include "tirna/core/net/raw_request.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "body_text.hpp"
#include "tirna/common/json/value.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/bearer.hpp"
#include "tirna/core/net/check_status.hpp"
#include "unicode_space.hpp"

namespace tirna::core {

namespace http = platform::http;
using platform::async::Task;

namespace {

// Letters, digits and this punctuation are the characters HTTP allows in a token, which is what a
// method name must be.
bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Names are compared with letter case, so "get" is a well-formed token but matches no entry.
constexpr std::array<std::pair<std::string_view, http::Method>, 6> kMethods{{
    {"GET", http::Method::get},
    {"HEAD", http::Method::head},
    {"POST", http::Method::post},
    {"PUT", http::Method::put},
    {"PATCH", http::Method::patch},
    {"DELETE", http::Method::del},
}};

common::Result<http::Method> method_of(std::string_view text) {
  // The empty text needs its own test because all_of is true for an empty range. "GE T" fails here
  // as malformed, while "OPTIONS" passes and fails below as a method the client cannot send.
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_token_char)) {
    return common::fail("invalid HTTP method");
  }
  for (const auto& [name, method] : kMethods) {
    if (text == name) return method;
  }
  return common::fail("the HTTP client cannot send the method \"" + std::string(text) + "\"");
}

// A path that stays under the API base and cannot change what the request means.
bool is_plain_path(std::string_view path) {
  // Two dots are refused wherever they stand, even inside a name such as "/a..b". Since '?' and
  // '#' are refused below, a path given here cannot carry a query or fragment.
  if (!path.starts_with('/') || path.starts_with("//") || path.find("..") != std::string_view::npos) return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '\\' || c == '?' || c == '#';
  });
}

}  // namespace

Task<common::Result<nlohmann::json>> raw_request(const NodeApi& api, std::string_view token, std::string_view method,
                                                 std::string_view path, std::optional<nlohmann::json> body) {
  auto verb = method_of(method);
  if (!verb) co_return common::fail(verb.error());
  if (!is_plain_path(path)) {
    co_return common::fail(common::message_error("core-raw-request-1"));
  }
  http::Request request;
  request.method = *verb;
  // The base ends without a slash and the checked path begins with one, so plain joining is
  // enough.
  request.url = api.base + std::string(path);
  if (auto authorized = add_bearer(request, token); !authorized) co_return common::fail(authorized.error());
  // An absent body leaves the request without one, whereas a present JSON null is sent as the text
  // "null".
  if (body) set_json_body(request, *body);

  auto reply = co_await api.client.send(std::move(request));
  if (!reply) co_return common::fail(reply.error());
  auto accepted = check_status(*std::move(reply));
  if (!accepted) co_return common::fail(accepted.error());

  const std::string text = net_detail::body_text(accepted->body, accepted->headers.find("Content-Type"));
  // A reply that is empty or only white space is a success without content. It becomes JSON null
  // here because the parser would reject it.
  if (net_detail::trim_unicode_space(text).empty()) co_return nlohmann::json(nullptr);
  co_return common::json::json_value_from_str(text);
}

Task<common::Result<nlohmann::json>> admin_attempt(const NodeApi& api, TokenSource& tokens, std::string_view method,
                                                   std::string_view path, std::optional<nlohmann::json> body) {
  // The token is held in this coroutine's frame because raw_request takes only a view of it, which
  // must stay valid until the inner task is done.
  const std::string token = co_await tokens.current_token();
  co_return co_await raw_request(api, token, method, path, std::move(body));
}

}  // namespace tirna::core

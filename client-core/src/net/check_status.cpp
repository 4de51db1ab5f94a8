/*
 * Lets a 2xx reply through and turns any other into an error. Both overloads decode the body to
 * text and pass it with the status to refusal_error, which reads the refusal fields and looks for
 * a fitting message. When one is found it is laid over the HttpError; otherwise the HttpError is
 * returned by itself.
 */
#include "tirna/core/net/check_status.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "body_text.hpp"
#include "refusal_body.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/net/http_error.hpp"

namespace tirna::core {

namespace http = platform::http;

namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

// Clamps to 0..999 so that the narrowing cast can't wrap: -1 becomes 0, and 70000 becomes 999
// rather than 4464.
std::uint16_t status_code(int status) { return static_cast<std::uint16_t>(status < 0 ? 0 : status > 999 ? 999 : status); }

// Codes whose message takes no argument, in the order they are tried.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kCodeMessages{{
    {"not_owner", "core-check-status-11"},
    {"owns_servers", "core-check-status-9"},
    {"invite_invalid", "core-check-status-6"},
    {"too_many_servers", "core-check-status-12"},
    {"account_disabled", "core-check-status-13"},
    {"username_reserved", "core-check-status-8"},
    {"owner_cannot_leave", "core-check-status-10"},
    {"registration_closed", "core-check-status-7"},
    {"registration_invite_required", "core-check-status-5"},
}};

// Whole minutes to wait, rounded up, at least one.
std::string wait_minutes(std::optional<std::uint64_t> retry_after) {
  if (!retry_after) return "1";
  // 60 seconds give 1 minute and 61 give 2. Adding the remainder's minute after the division, not
  // 59 before it, avoids overflow near the top of the range. Zero seconds are raised to 1 below.
  const std::uint64_t minutes = *retry_after / 60 + (*retry_after % 60 != 0 ? 1 : 0);
  return std::to_string(minutes == 0 ? 1 : minutes);
}

// The order of tests matters. Status 426 wins over any code, and slow_mode is tested before 429,
// so a slow_mode refusal sent with 429 keeps its own message.
std::optional<common::Error> refusal_message(std::uint16_t status, const net_detail::RefusalBody& body) {
  using common::message_error;
  if (status == 426) {
    return message_error("core-check-status-1", {{"field", body.min_version.value_or("")},
                                                 {"field2", showable_install_url(body.install_url.value_or(""))}});
  }
  if (body.code == "slow_mode") {
    return message_error("core-check-status-2", {{"unwrap_or", std::to_string(body.retry_after.value_or(1))}});
  }
  if (status == 429) {
    // An absent code compares unequal, so a bare 429 gets the general message.
    const bool account = body.code == "password_attempts";
    return message_error(account ? "core-check-status-3" : "core-check-status-4",
                         {{"minutes", wait_minutes(body.retry_after)}});
  }
  // From here on only the code can pick a message; a missing or unknown one yields nothing.
  if (!body.code) return std::nullopt;
  for (const auto& [code, id] : kCodeMessages) {
    if (*body.code == code) return message_error(id);
  }
  if (auto name_error = common::username_error_from_code(*body.code)) {
    return message_error(common::username_error_message_id(*name_error));
  }
  return std::nullopt;
}

common::Error refusal_error(std::uint16_t status, std::string body) {
  // The fields must be read first, as the next line moves the body into the HttpError.
  const auto fields = net_detail::read_refusal_body(body);
  HttpError refusal(status, std::move(body));
  if (auto message = refusal_message(status, fields)) return message_over_refusal(*std::move(message), refusal);
  return refusal.to_error();
}

std::optional<std::string_view> content_type(const http::Headers& headers) { return headers.find("Content-Type"); }

}  // namespace

common::Result<http::Response> check_status(http::Response reply) {
  if (is_success(reply.status)) return reply;
  return common::fail(refusal_error(status_code(reply.status),
                                    net_detail::body_text(reply.body, content_type(reply.headers))));
}

platform::async::Task<common::Result<http::ResponseStream>> check_status(http::ResponseStream reply) {
  // Decided from the head alone, so on success the caller gets the stream with its body still
  // unread.
  if (is_success(reply.head().status)) co_return reply;
  common::Bytes body;
  for (;;) {
    auto piece = co_await reply.next();
    // A body that breaks off is dropped whole, so that half a refusal is not parsed; the status
    // still shapes the error.
    if (!piece) {
      body.clear();
      break;
    }
    // A successful read without a piece marks the end of the body.
    if (!*piece) break;
    body.insert(body.end(), (*piece)->begin(), (*piece)->end());
  }
  co_return common::fail(refusal_error(status_code(reply.head().status),
                                       net_detail::body_text(body, content_type(reply.head().headers))));
}

}  // namespace tirna::core

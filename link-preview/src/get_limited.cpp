/*
 * Fetches one address under a byte limit, following redirects itself. Each round builds a client
 * for the current address, opens the request and looks at the reply head: a redirect replaces the
 * address and starts a new round, and any other reply must pass the status, type and length checks
 * before its body is read. The result carries the last address along with the body, so that
 * callers can resolve relative links against it.
 */
#include <charconv>

#include "media_type.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/link_preview/fetch.hpp"
#include "tirna/platform/http/status.hpp"

namespace tirna::link_preview {
namespace {

namespace http = platform::http;

// Works on a copy, so the caller's address keeps its fragment.
http::Request request_for(const Url& address) {
  Url target = address;
  target.fragment.reset();  // never sent to the site
  http::Request request;
  request.method = http::Method::get;
  request.url = target.serialize();
  request.headers.set("User-Agent", std::string(kUserAgent));
  request.headers.set("Accept", std::string(kAcceptHeader));
  return request;
}

// None for a missing, malformed or overflowing value. The whole text must be digits: "12, 12"
// stops at the comma and counts as no length, which leaves the limit to the stream.
std::optional<std::uint64_t> announced_length(const http::Headers& headers) {
  const auto value = headers.find("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return length;
}

// Where a redirect leads; an error when it names no usable address.
common::Result<Url> redirect_target(const http::Headers& headers, const Url& current) {
  const auto location = headers.find("Location");
  if (!location || !is_printable_header(*location))
    return common::fail(common::message_error("common-fetch-get-limited-3"));
  // Location may be relative, so it is resolved against the address that sent it, not the one
  // first asked for.
  std::optional<Url> next = parse_url(*location, current);
  if (!next) return common::fail(common::message_error("common-fetch-get-limited-4"));
  return std::move(*next);
}

common::Result<void> check_reply(const http::ResponseHead& head, std::size_t limit, Resource kind) {
  if (head.status < 200 || head.status > 299) {
    return common::fail(
        common::message_error("common-fetch-get-limited-5",
                              {{"status", platform::http::status_text(static_cast<std::uint16_t>(head.status))}}));
  }
  // A missing or unprintable type comes back empty, which neither kind accepts.
  const std::string media_type = media_type_of(head.headers.find("Content-Type"));
  if (!accepts(kind, media_type)) {
    return common::fail(common::message_error("common-fetch-get-limited-6", {{"content_type", media_type}}));
  }
  // Refuses early what is known to be too long: a picture announced as 200000 bytes fails against
  // 153600 before its body is read. A page's limit equals the cut threshold, so its length is not
  // held against it.
  const auto length = announced_length(head.headers);
  if (limit < kCutFromLimit && length && *length > limit)
    return common::fail(common::message_error("common-fetch-get-limited-7"));
  return {};
}

// The body, piece by piece; the stream itself stops after `limit` bytes.
platform::async::Task<common::Result<common::Bytes>> read_body(http::ResponseStream& stream, std::size_t limit) {
  common::Bytes body;
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) {
      // Reaching the limit arrives as an error from the stream, and has to be told apart from a
      // real failure before the pieces gathered so far may count as a result.
      if (http::failure_kind(piece.error()) != http::FailureKind::body_limit) {
        co_return common::fail(common::message_over("common-fetch-get-limited-8", std::move(piece.error())));
      }
      if (limit < kCutFromLimit) co_return common::fail(common::message_error("common-fetch-get-limited-7"));
      co_return body;  // cut at exactly the limit
    }
    // An empty piece holder marks the regular end of the body.
    if (!*piece) co_return body;
    body.insert(body.end(), (*piece)->begin(), (*piece)->end());
  }
}

}  // namespace

platform::async::Task<common::Result<Fetched>> get_limited(std::string address, std::size_t limit, bool allow_local,
                                                           Resource kind) {
  std::optional<Url> current = parse_url(address);
  if (!current) co_return common::fail(common::message_error("common-fetch-get-limited-1"));
  for (int attempt = 1;; ++attempt) {
    // A new client for every round, since a redirect may lead to another host and its addresses
    // must be checked before connecting.
    auto client = co_await pinned_client(*current, allow_local);
    if (!client) co_return common::fail(std::move(client.error()));
    auto stream = co_await client->open(request_for(*current), limit);
    if (!stream) co_return common::fail(common::message_over("common-fetch-get-limited-2", std::move(stream.error())));
    const http::ResponseHead& head = stream->head();
    if (head.status >= 300 && head.status <= 399) {
      auto next = redirect_target(head.headers, *current);
      if (!next) co_return common::fail(std::move(next.error()));
      current = std::move(*next);
      // Attempts count from 1, so a redirect in reply to the fourth request ends the fetch instead
      // of causing a fifth.
      if (attempt == kMaxRequests) co_return common::fail(common::message_error("common-fetch-get-limited-9"));
      continue;
    }
    if (auto checked = check_reply(head, limit, kind); !checked) co_return common::fail(std::move(checked.error()));
    auto body = co_await read_body(*stream, limit);
    if (!body) co_return common::fail(std::move(body.error()));
    co_return Fetched{std::move(*current), std::move(*body)};
  }
}

}  // namespace tirna::link_preview

/*
 * Carries a Call through its whole life: build turns it into an HTTP request, the client sends it,
 * and the status decides between no result, an error and a body. exchange does this for ordinary
 * replies and is the base of send_unit and the send_read templates, while download reads the body
 * piece by piece. The URL helpers encode what callers put into paths and queries, and the error
 * helpers wrap a reader's failure.
 */
#include "frame.hpp"

#include "tirna/common/json/value.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/bearer.hpp"
#include "tirna/core/net/check_status.hpp"
#include "tirna/core/requests/accepted.hpp"

namespace tirna::core::request_frame {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Needs an unsigned byte, as the shift result indexes a table of 16 digits. For "/" (0x2F) the
// indexes are 2 and 15, which gives "%2F".
void percent_encode(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// For example, "a b/c" becomes "a+b%2Fc". The set of kept bytes differs from segment's: "*" and
// "." stay here, while "~" is encoded.
std::string form_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percent_encode(out, c);
    }
  }
  return out;
}

// Moves the URL and the raw body out of the call, so a caller must not use them afterwards. If
// both bodies are set, the JSON one is sent and the raw one is ignored.
common::Result<http::Request> build(Call& call) {
  http::Request request;
  request.method = call.method;
  request.url = std::move(call.url);
  for (const auto& header : call.headers.entries()) request.headers.add(header.name, header.value, header.sensitive);
  if (call.token) {
    if (auto authorized = add_bearer(request, call.token->token); !authorized) return common::fail(authorized.error());
  }
  if (call.json) {
    // The JSON library throws when it serialises text that is not valid UTF-8; the catch turns
    // that into an ordinary error result.
    try {
      set_json_body(request, *call.json);
    } catch (const nlohmann::json::exception&) {
      return common::fail("the request holds text that is not valid UTF-8");
    }
  } else if (call.raw) {
    request.body = std::move(*call.raw);
  }
  if (call.limit) request.limits.total = *call.limit;
  request.at_most_once = call.creates;
  return request;
}

}  // namespace

// Works byte by byte, so "é" in UTF-8 (0xC3 0xA9) becomes "%C3%A9", and ".." becomes "%2E%2E".
std::string segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_alphanumeric(c) || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      percent_encode(out, c);
    }
  }
  return out;
}

std::string segment(const common::Uuid& id) { return id.to_string(); }

std::string segment(std::int64_t number) { return std::to_string(number); }

std::string conversation_url(const NodeApi& api, const common::Uuid& conversation_id) {
  return api.base + "/conversations/" + segment(conversation_id);
}

std::string server_url(const NodeApi& api, const common::Uuid& server_id) {
  return api.base + "/servers/" + segment(server_id);
}

Json text_array(std::span<const std::string> texts) {
  // A default-constructed Json would be null and would stay null without texts; this keeps the
  // empty case an array.
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

std::string query(std::string_view name, std::string_view value) {
  return "?" + form_encoded(name) + "=" + form_encoded(value);
}

Task<common::Result<std::optional<http::Response>>> exchange(const NodeApi& api, Call call) {
  const std::optional<int> none_on = call.none_on;
  TIRNA_CO_TRY(auto request, build(call));
  TIRNA_CO_TRY(auto reply, co_await api.client.send(std::move(request)));
  if (none_on && reply.status == *none_on) co_return std::nullopt;
  TIRNA_CO_TRY(auto accepted, check_status(std::move(reply)));
  co_return std::move(accepted);
}

Task<common::Result<std::optional<common::Bytes>>> download(const NodeApi& api, Call call, DownloadLimits limits) {
  const std::optional<int> none_on = call.none_on;
  TIRNA_CO_TRY(auto request, build(call));
  TIRNA_CO_TRY(auto opened, co_await send_download(api, std::move(request), limits));
  // Must precede check_status: with none_on set to 202, a 2xx status, the reply would otherwise
  // pass as a real body.
  if (none_on && opened.head().status == *none_on) co_return std::nullopt;
  TIRNA_CO_TRY(auto accepted, co_await check_status(std::move(opened)));
  common::Bytes body;
  for (;;) {
    // An error between two pieces ends the download and drops the bytes collected so far, so a
    // caller never gets a partial body.
    TIRNA_CO_TRY(auto piece, co_await accepted.next());
    if (!piece) break;
    body.insert(body.end(), piece->begin(), piece->end());
  }
  co_return body;
}

common::Result<Json> read_json_value(common::json::Input body) {
  return common::json::json_value_from_str(body.text());
}

Task<common::Result<void>> send_unit(const NodeApi& api, Call call) {
  TIRNA_CO_CHECK(co_await exchange(api, std::move(call)));
  co_return common::Result<void>{};
}

common::Error decoding_error(std::string_view url, common::Error reading) {
  // The text is built while the error is still intact, since the next line moves it into the new
  // error as its cause.
  std::string text = "the reply of " + std::string(url) + " could not be read: " + reading.text();
  return common::Error::over(std::move(text), std::move(reading));
}

common::Error accepted_without_id(common::Error reading) {
  common::Error marked = common::Error::with_detail(reading.text(), std::make_shared<AcceptedWithoutId>());
  return common::message_over("core-accepted-without-id", std::move(marked));
}

}  // namespace tirna::core::request_frame

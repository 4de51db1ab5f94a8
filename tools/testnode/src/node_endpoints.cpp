/*
 * Answers the built-in endpoints from the request and the options alone, with no state kept
 * between calls. answer() drops the query, compares the rest of the target with the known paths
 * and passes the request to one function, which builds a complete JSON reply. A refusal is an
 * ordinary reply too, with a code in its body.
 */
#include "node_endpoints.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::testnode {

namespace http = boost::beast::http;

namespace {

HttpResponse json_reply(const HttpRequest& request, http::status status, const nlohmann::json& body) {
  HttpResponse response{status, request.version()};
  response.set(http::field::content_type, "application/json");
  response.body() = body.dump();
  response.prepare_payload();
  return response;
}

HttpResponse refusal(const HttpRequest& request, http::status status, std::string_view code) {
  return json_reply(request, status, {{"code", code}});
}

std::string to_base64(common::ByteView bytes) {
  // The length includes a terminating zero: 32 bytes need 44 characters, so 45 are reserved and
  // the last one is cut off again below.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<common::Bytes> from_base64(std::string_view text) {
  common::Bytes bytes(text.size());
  std::size_t length = 0;
  // The buffer is as long as the text, which is enough because base64 never decodes to more bytes
  // than it has characters. With no ignore list and no end pointer, a stray space or leftover
  // characters make the decoding fail instead of being skipped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

HttpResponse info(const HttpRequest& request, const TestNodeOptions& options) {
  return json_reply(request, http::status::ok,
                    {{"server_name", "testnode"},
                     {"name", "Test node"},
                     {"version", "0.0.0"},
                     {"min_client_version", options.min_client_version},
                     {"install_url", "https://example.invalid/install"}});
}

HttpResponse evaluate_oprf(const HttpRequest& request, const TestNodeOptions& options) {
  const auto body = nlohmann::json::parse(request.body(), nullptr, false);
  if (!body.is_object() || !body.contains("username") || !body["username"].is_string() ||
      !body.contains("blinded") || !body["blinded"].is_string()) {
    return refusal(request, http::status::bad_request, "bad_request");
  }
  auto blinded = from_base64(body["blinded"].get<std::string>());
  if (!blinded) return refusal(request, http::status::bad_request, "bad_request");
  // The username is checked above but takes no part in the result.
  auto evaluated = platform::oprf::blind_evaluate(options.oprf_key, *blinded);
  if (!evaluated) return refusal(request, http::status::bad_request, "bad_request");
  return json_reply(request, http::status::ok, {{"evaluated", to_base64(*evaluated)}});
}

HttpResponse echo_admin(const HttpRequest& request) {
  auto body = nlohmann::json::parse(request.body(), nullptr, false);
  // An empty or unreadable body is echoed as null, so a request without JSON still gets 200.
  if (request.body().empty() || body.is_discarded()) body = nullptr;
  return json_reply(request, http::status::ok,
                    {{"method", request.method_string()}, {"path", request.target()}, {"body", body}});
}

}  // namespace

common::SecretBytes TestNode::test_oprf_key() {
  // Seed and label are fixed, so no random input goes into the key. An empty key is returned when
  // the derivation fails.
  const common::Bytes seed(32, 0x42);
  auto pair = platform::oprf::derive_key_pair(seed, common::as_bytes("tirna test node"));
  return pair ? pair->private_key : common::SecretBytes{};
}

HttpResponse answer(const HttpRequest& request, const TestNodeOptions& options) {
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/v1/info" && request.method() == http::verb::get) return info(request, options);
  if (path == "/v1/identity/oprf" && request.method() == http::verb::post) return evaluate_oprf(request, options);
  // The slash in the prefix keeps out a path such as "/v1/administer", which gets 404. The method
  // isn't tested here, whereas the wrong method on the two endpoints above also ends in 404.
  if (path == "/v1/admin" || path.starts_with("/v1/admin/")) return echo_admin(request);
  return refusal(request, http::status::not_found, "not_found");
}

}  // namespace tirna::testnode

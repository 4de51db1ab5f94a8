/*
 * Turns a libcurl error code into the error a caller sees. Codes with a familiar cause become a
 * message id with the address and host as arguments, while libcurl's own text goes to the
 * diagnostic log; other codes keep that text as the error itself. The address is rebuilt from its
 * parsed parts, so only scheme, host and port reach the message. Either way the failure kind is
 * passed along for callers that branch on it.
 */
#include "failure_message.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "tirna/common/diagnostics.hpp"
#include "transfer.hpp"

namespace tirna::platform::http {

namespace {

enum class Cause { name_not_found, no_connection, no_answer_in_time, no_secure_connection, connection_broken };

// Groups the codes by what a user can be told; nothing means no group fits and libcurl's text has
// to serve.
std::optional<Cause> cause_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::name_not_found;
    case CURLE_COULDNT_CONNECT:
      return Cause::no_connection;
    case CURLE_OPERATION_TIMEDOUT:
      return Cause::no_answer_in_time;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return Cause::no_secure_connection;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Cause::connection_broken;
    default:
      return std::nullopt;
  }
}

// Scheme, host and port of the transfer's address: never its path, query or user part, which may
// carry a name or a secret.
struct Origin {
  std::string host;
  std::string address;
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  // libcurl allocated the string, so it must be released with curl_free once it has been copied.
  curl_free(value);
  return text;
}

Origin origin_of(CURL* easy) {
  const char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  // The handle is freed on every return path, including the early one for an address that does not
  // parse, which yields an empty origin.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || effective == nullptr || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK) return {};
  Origin origin{url_part(url.get(), CURLUPART_HOST), url_part(url.get(), CURLUPART_SCHEME) + "://"};
  origin.address += origin.host;
  if (const std::string port = url_part(url.get(), CURLUPART_PORT); !port.empty()) origin.address += ":" + port;
  return origin;
}

std::string_view message_id(Cause cause) {
  switch (cause) {
    case Cause::name_not_found:
      return "core-transport-name";
    case Cause::no_connection:
      return "core-transport-connect";
    case Cause::no_answer_in_time:
      return "core-transport-timeout";
    case Cause::no_secure_connection:
      return "core-transport-tls";
    case Cause::connection_broken:
      return "core-transport-broken";
  }
  // Reached only for a value outside the enumeration; the switch covers each named cause.
  return {};
}

}  // namespace

common::Error transfer_failure(CURL* easy, CURLcode code, std::string text) {
  // Kind and cause are separate: a refused connection has its own message but the kind `other`,
  // and only a timeout gets a kind of its own here.
  const FailureKind kind = code == CURLE_OPERATION_TIMEDOUT ? FailureKind::timed_out : FailureKind::other;
  const auto cause = cause_of(code);
  if (!cause) return transport_error(std::move(text), kind);
  const Origin origin = origin_of(easy);
  common::write_diagnostic("[net] запрос к " + origin.address + " не удался: " + text);
  auto message = common::Error::message(std::string(message_id(*cause)),
                                        {{"address", origin.address}, {"host", origin.host}});
  return common::Error::with_detail(std::move(message), std::make_shared<TransportFailure>(kind));
}

}  // namespace tirna::platform::http

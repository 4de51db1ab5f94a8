/*
 * Turns a node's refusal, an HTTP status and its body, into an error value and answers questions
 * about such errors later. The code is parsed out of the body once, at construction. to_error
 * attaches a copy of the refusal to a common::Error, and the predicates that take a common::Error
 * get it back through http_error_of. Some predicates compare the parsed code while others search
 * the raw body text, so a body that is not JSON can still match the latter.
 */
#include "tirna/core/net/http_error.hpp"

#include <boost/url/scheme.hpp>
#include <string>

#include "refusal_body.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/version.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/platform/http/status.hpp"
#include "url_parse.hpp"

namespace tirna::core {

// Members are initialised in declaration order, so body_ must stay declared before code_: the code
// is read from the stored body_, because the parameter has been moved from by then.
HttpError::HttpError(std::uint16_t status, std::string body)
    : status_(status), body_(std::move(body)), code_(net_detail::read_refusal_body(body_).code) {}

namespace {

common::Error refusal_message(std::uint16_t status, const std::string& body) {
  return common::message_error("core-http-error", {{"status", platform::http::status_text(status)}, {"body", body}});
}

}  // namespace

std::string HttpError::display() const { return refusal_message(status_, body_).text(); }

common::Error HttpError::to_error() const {
  // The detail is a copy of this refusal, so the error does not depend on the lifetime of the
  // object it came from.
  return common::Error::with_detail(refusal_message(status_, body_), std::make_shared<HttpError>(*this));
}

common::Error message_over_refusal(common::Error message, const HttpError& refusal) {
  return common::Error::over(std::move(message), refusal.to_error());
}

const HttpError* http_error_of(const common::Error& error) noexcept { return error.find<HttpError>(); }

std::string error_text(const common::Error& error) {
  // Without a detail the causes are not appended. With one, the causes follow the first text: "A"
  // caused by "B" caused by "C" reads "A: B: C".
  if (error.detail() == nullptr) return error.text();
  const auto* refusal = dynamic_cast<const HttpError*>(error.detail());
  std::string text = refusal ? refusal->display() : error.text();
  for (const common::Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    text += ": ";
    text += cause->text();
  }
  return text;
}

bool is_stale_epoch(const common::Error& error) noexcept {
  const HttpError* refusal = http_error_of(error);
  return refusal && refusal->status() == 409 && refusal->body().find("stale_epoch") != std::string::npos;
}

bool is_device_revoked(const HttpError& refusal) noexcept {
  return refusal.code() == "device_revoked" || refusal.code() == "device_conflict";
}

bool is_username_taken(const HttpError& refusal) noexcept {
  return refusal.status() == 400 && refusal.body().find("username_taken") != std::string::npos;
}

bool is_account_key_changed(const common::Error& error) noexcept {
  const HttpError* refusal = http_error_of(error);
  return refusal && refusal->code() == "account_key_changed";
}

bool is_http_status(const common::Error& error, std::uint16_t status) noexcept {
  const HttpError* refusal = http_error_of(error);
  return refusal && refusal->status() == status;
}

bool client_outdated(const NodeInfo& info) { return common::version_less_than(CLIENT_VERSION, info.min_client_version); }

common::Error no_key_packages_hint(common::Error error, std::string_view username) {
  const HttpError* refusal = http_error_of(error);
  // An unrelated error passes through unchanged, so callers can apply this to whatever failure
  // they hold.
  if (!refusal || refusal->body().find("no_key_packages") == std::string::npos) return error;
  return common::message_error("core-no-key-packages-hint-1", {{"username", username}});
}

std::string showable_install_url(std::string_view url) {
  auto parsed = net_detail::parse_url(url);
  // Gives an empty string unless the text is an https URL with a host. On success the text comes
  // back exactly as received, not in a normalised form.
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::https || parsed->encoded_host().empty()) return {};
  return std::string(url);
}

}  // namespace tirna::core

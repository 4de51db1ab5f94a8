#pragma once
// A node's refusal of a request, and the small tests by which callers tell refusals apart.
//
// Every unsuccessful reply becomes an error carrying an HttpError; a catalogue message may be
// placed over it, and http_error_of still finds it beneath.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/wire/sign_in.hpp"

namespace tirna::core {

class HttpError final : public common::ErrorDetail {
 public:
  // `body` is the reply's whole body as text; its "code" member, when it is a non-empty string of
  // a JSON object, is kept as code().
  HttpError(std::uint16_t status, std::string body);

  std::uint16_t status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }
  const std::optional<std::string>& code() const noexcept { return code_; }

  // "core-http-error" in the current language, formatted anew on every call.
  std::string display() const;

  // The refusal alone, as the message "core-http-error" carrying this refusal.
  common::Error to_error() const;

 private:
  std::uint16_t status_;
  std::string body_;
  std::optional<std::string> code_;
};

// The error carrying `refusal` with a message placed over it.
common::Error message_over_refusal(common::Error message, const HttpError& refusal);

// The refusal an error holds, as itself or beneath a message; none for any other error.
const HttpError* http_error_of(const common::Error& error) noexcept;

// The text to show the user: a message alone without its causes; a bare refusal as its
// "core-http-error" text; any other typed error with its causes, joined by ": ".
std::string error_text(const common::Error& error);

// Status 409 whose body mentions "stale_epoch".
bool is_stale_epoch(const common::Error& error) noexcept;
// The code is exactly "device_revoked" or "device_conflict", whatever the status. The parsed code
// is compared, never the body text, so a body echoing user text cannot trigger it.
bool is_device_revoked(const HttpError& refusal) noexcept;
// Status 400 whose body mentions "username_taken".
bool is_username_taken(const HttpError& refusal) noexcept;
// The code is exactly "account_key_changed", whatever the status.
bool is_account_key_changed(const common::Error& error) noexcept;
bool is_http_status(const common::Error& error, std::uint16_t status) noexcept;

// True when CLIENT_VERSION is older than the node's minimum client version.
bool client_outdated(const NodeInfo& info);

// A refusal mentioning "no_key_packages" becomes the hint "core-no-key-packages-hint-1" naming
// `username` (and holds no refusal any more); any other error is returned unchanged.
common::Error no_key_packages_hint(common::Error error, std::string_view username);

// `url` when it is an https address, else the empty text: a download address a node names is
// shown or opened only when it leads to a checked TLS endpoint.
std::string showable_install_url(std::string_view url);

}  // namespace tirna::core

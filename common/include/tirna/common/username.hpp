#pragma once
// Login names and display names: the rules every client and the node apply alike.
// All of these are total: a refusal is a value, never a failure of the call.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::common {

// Why a login name is refused, in the order the checks run.
enum class UsernameError {
  TooShort,
  TooLong,
  BadChar,
  BadEdge,
  DoubleSeparator,
  Forbidden,
};

// The error code the node sends for this refusal, e.g. "username_too_short".
std::string_view username_error_code(UsernameError error) noexcept;

// The catalogue message id of this refusal.
std::string_view username_error_message_id(UsernameError error) noexcept;

// The refusal whose node error code is exactly `code`, or none.
std::optional<UsernameError> username_error_from_code(std::string_view code) noexcept;

// `text` without white space at both ends and with A to Z in lower case; other letters stay.
std::string normalize_username(std::string_view text);

// Checks a name that is expected to be normalised already: 3 to 32 of a-z, 0-9, "-", "." and "_",
// no separator at either end or next to another, and not reserved.
std::expected<void, UsernameError> validate_username(std::string_view name) noexcept;

// True if `name` is exactly one of the reserved names.
bool is_reserved_username(std::string_view name) noexcept;

namespace username {

// The refusal's text in the current language.
std::string_view message(UsernameError error);

// The hint under the user-name field for the typed text: none while it is empty or valid, the
// refusal's message when even its lower-cased form is refused, else the name it will become.
std::optional<std::string> hint(std::string_view typed);

// A proposed display name with its white space collapsed to single spaces: none when nothing is
// left, or an error with the catalogue text when it holds a control or invisible formatting
// character or is longer than 32 characters.
Result<std::optional<std::string>> display_name(std::string_view proposed);

}  // namespace username
}  // namespace tirna::common

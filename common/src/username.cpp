/*
 * Holds the rules for user names and display names and the messages for refusals.
 * validate_username judges a name exactly as given and changes nothing, so input meant to be
 * forgiving goes through normalize_username first. hint compares the two for a name being typed.
 * display_name follows rules of its own: it tidies white space and allows far more characters.
 */
#include "tirna/common/username.hpp"

#include <algorithm>
#include <array>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::common {
namespace {

struct RefusalInfo {
  UsernameError error;
  std::string_view code;
  std::string_view message_id;
};

// info uses the enumerator's value as the index, so the entries must stand in the order of the
// enum and cover all of it.
constexpr std::array<RefusalInfo, 6> kRefusals{{
    {UsernameError::TooShort, "username_too_short", "common-username-message-1"},
    {UsernameError::TooLong, "username_too_long", "common-username-message-2"},
    {UsernameError::BadChar, "username_bad_char", "common-username-message-3"},
    {UsernameError::BadEdge, "username_bad_edge", "common-username-message-4"},
    {UsernameError::DoubleSeparator, "username_double_separator", "common-username-message-5"},
    {UsernameError::Forbidden, "username_forbidden", "common-username-message-6"},
}};

constexpr std::string_view kReservedNames[] = {
    "root",    "help",    "info",     "null",     "admin",     "tirna",         "system",
    "support", "deleted", "security", "official", "moderator", "administrator",
};

// The hyphen is part of the prefix: "deleted-7" is forbidden, while "deleted7" is not.
constexpr std::string_view kDeletedPrefix = "deleted-";
constexpr std::size_t kMinLength = 3;
constexpr std::size_t kMaxLength = 32;
constexpr std::size_t kMaxDisplayNameLength = 32;

const RefusalInfo& info(UsernameError error) noexcept { return kRefusals[static_cast<std::size_t>(error)]; }

constexpr bool is_separator(char c) noexcept { return c == '-' || c == '.' || c == '_'; }

constexpr bool is_allowed(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || is_separator(c);
}

}  // namespace

std::string_view username_error_code(UsernameError error) noexcept { return info(error).code; }

std::string_view username_error_message_id(UsernameError error) noexcept { return info(error).message_id; }

std::optional<UsernameError> username_error_from_code(std::string_view code) noexcept {
  const auto found = std::ranges::find(kRefusals, code, &RefusalInfo::code);
  if (found == kRefusals.end()) return std::nullopt;
  return found->error;
}

std::string normalize_username(std::string_view text) { return ascii_lower(trim_white_space(text)); }

std::expected<void, UsernameError> validate_username(std::string_view name) noexcept {
  if (name.empty()) return std::unexpected(UsernameError::TooShort);
  // Comes before the length checks, so "É" is reported as a bad character and not as too short.
  // From here on the name is pure ASCII, and its size in bytes is its number of characters.
  if (!std::ranges::all_of(name, is_allowed)) return std::unexpected(UsernameError::BadChar);
  if (name.size() < kMinLength) return std::unexpected(UsernameError::TooShort);
  if (name.size() > kMaxLength) return std::unexpected(UsernameError::TooLong);
  if (is_separator(name.front()) || is_separator(name.back())) return std::unexpected(UsernameError::BadEdge);
  // Any two separators in a row count, also different ones, as in "a.-b".
  if (std::ranges::adjacent_find(name, [](char a, char b) { return is_separator(a) && is_separator(b); }) !=
      name.end()) {
    return std::unexpected(UsernameError::DoubleSeparator);
  }
  if (is_reserved_username(name) || name.starts_with(kDeletedPrefix)) return std::unexpected(UsernameError::Forbidden);
  return {};
}

// Compares exactly, so "Admin" is not found; validate_username has already refused capitals when
// it asks.
bool is_reserved_username(std::string_view name) noexcept {
  return std::ranges::find(kReservedNames, name) != std::end(kReservedNames);
}

namespace username {

std::string_view message(UsernameError error) { return i18n::tr(username_error_message_id(error)); }

std::optional<std::string> hint(std::string_view typed) {
  const std::string_view trimmed = trim_white_space(typed);
  // Nothing to say about an empty field or a name that is valid as typed, spaces around it aside.
  if (trimmed.empty() || validate_username(trimmed)) return std::nullopt;
  const std::string lowered = ascii_lower(trimmed);
  // If lowering does not help, the reason is shown: "A" is too short. "Ann" becomes valid and gets
  // the hint naming "ann".
  if (const auto checked = validate_username(lowered); !checked) return std::string(message(checked.error()));
  return i18n::format_message(i18n::current_language(), "common-username-hint-1", {{"normalized", lowered}});
}

// Joins each run of white space into one space and drops it at both ends: "  A   b " becomes "A
// b", counted as 3 characters.
Result<std::optional<std::string>> display_name(std::string_view proposed) {
  std::string collapsed;
  std::size_t characters = 0;
  bool forbidden = false;
  bool space_pending = false;
  for (std::size_t pos = 0; pos < proposed.size();) {
    UChar32 c = next_code_point(proposed, pos);
    // The negative value has to be replaced before is_disguising_character, which would take it
    // for a forbidden character.
    if (c < 0) c = 0xFFFD;
    if (is_white_space(c)) {
      // White space at the start is forgotten, and at the end it stays pending and is not written.
      // Tabs and line breaks also stop here, so they count as spaces and do not reach the test for
      // forbidden characters.
      space_pending = !collapsed.empty();
      continue;
    }
    if (space_pending) {
      collapsed.push_back(' ');
      ++characters;
      space_pending = false;
    }
    forbidden = forbidden || is_disguising_character(c);
    append_code_point(collapsed, c);
    ++characters;
  }
  // Blank input is a success without a name, not an error.
  if (collapsed.empty()) return std::nullopt;
  if (forbidden) return fail(message_error("common-username-display-name-1"));
  // Counts code points and not bytes, so 32 Cyrillic letters fit although they take 64 bytes.
  if (characters > kMaxDisplayNameLength) return fail(message_error("common-username-display-name-2"));
  return collapsed;
}

}  // namespace username
}  // namespace tirna::common

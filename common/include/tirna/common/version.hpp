#pragma once
// Version texts such as "0.7.16": read and compared numerically, so a client learns that it is
// older than a node allows.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tirna::common {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend constexpr auto operator<=>(const Version&, const Version&) noexcept = default;
};

// Reads major[.minor[.patch[...]]] with white space around allowed; a pre-release or build suffix
// behind "-" or "+" and pieces after the third are ignored; a missing minor or patch is 0.
std::optional<Version> parse_version(std::string_view text);

// True only if both texts parse and `a` is older than `b`, so an unreadable minimum version never
// marks a client outdated.
bool version_less_than(std::string_view a, std::string_view b);

}  // namespace tirna::common

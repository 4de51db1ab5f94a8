/*
 * Decides by text alone whether an administration request may be sent: the method must be on a
 * fixed list, the path must start with "/admin/", and no refused piece may occur anywhere in it.
 */
#include "arms/admin_request_rule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tirna::backend {
namespace {

constexpr std::array<std::string_view, 5> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE"};
// Compared without ASCII case: the escapes of ".", "?", "#" and "%" itself (an escape escaped).
constexpr std::array<std::string_view, 7> kRefused{"..", "?", "#", "%2e", "%3f", "%23", "%25"};

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

// Method and prefix are compared with case, so "get" is refused; "/admin/x%2Ey" is lowered first
// and then refused for "%2e".
bool is_allowed_admin_request(std::string_view method, std::string_view path) {
  if (std::ranges::find(kMethods, method) == kMethods.end()) return false;
  if (!path.starts_with("/admin/")) return false;
  const std::string lower = ascii_lower(path);
  return std::ranges::none_of(kRefused, [&](std::string_view piece) { return lower.find(piece) != std::string::npos; });
}

}  // namespace tirna::backend

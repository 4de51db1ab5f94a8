/*
 * Rewrites a list of names separated by comma and space, swapping those found in a map and keeping
 * the rest.
 */
#include "tirna/core/session/name_lists.hpp"

#include "../net/unicode_space.hpp"

namespace tirna::core {
namespace {

constexpr std::string_view kSeparator = ", ";

}  // namespace

std::string replace_names_in_list(std::string_view text,
                                  const std::map<std::string, std::string, std::less<>>& replacements) {
  std::string joined;
  for (const std::string& piece : split_by_separator(text)) {
    const std::string_view name = net_detail::trim_unicode_space(piece);
    if (name.empty()) continue;
    // The match is on the whole trimmed name, so a replacement for "ann" leaves "anna" alone.
    const auto replaced = replacements.find(name);
    if (!joined.empty()) joined += kSeparator;
    joined += replaced != replacements.end() ? std::string_view(replaced->second) : name;
  }
  return joined;
}

std::vector<std::string> split_by_separator(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto at = text.find(kSeparator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    // For "a, b" the separator is at index 1, so 3 characters go and "b" is left.
    text.remove_prefix(at + kSeparator.size());
  }
}

}  // namespace tirna::core

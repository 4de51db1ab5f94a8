#pragma once
// Lists of names joined by ", ", as in the titles of conversations with several members.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tirna::core {

// The ", "-separated names of `text`, trimmed, empty ones dropped, each one found in
// `replacements` replaced, joined again by ", ".
std::string replace_names_in_list(std::string_view text,
                                  const std::map<std::string, std::string, std::less<>>& replacements);

// The pieces of `text` between occurrences of ", ", empty ones included.
std::vector<std::string> split_by_separator(std::string_view text);

}  // namespace tirna::core

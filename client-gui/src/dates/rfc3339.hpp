#pragma once
// The times a node writes: RFC 3339 date-times.

#include <chrono>
#include <optional>
#include <string_view>

namespace tirna::gui {

// The time a node's text gives ("T", "t" or a space between date and time); none when unreadable.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace tirna::gui

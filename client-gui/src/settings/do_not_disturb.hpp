#pragma once
// The do-not-disturb choices: their ends, whether one is in force, and the end as the node takes it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tirna::gui {

using WallTime = std::chrono::system_clock::time_point;
// The local zone's offset from UTC at an instant.
using ZoneOffset = std::function<std::chrono::seconds(WallTime)>;

// The next 08:00 of the local zone: today's when it is still ahead, else tomorrow's. A day on
// which the zone skips or repeats 08:00 gives now + 12 hours instead.
WallTime until_eight_am(WallTime now, const ZoneOffset& offset);

// The end in force: `until` when it lies strictly after `now`; an end that has passed counts as off.
std::optional<WallTime> dnd_in_force(const std::optional<WallTime>& until, WallTime now);

// RFC 3339 in UTC, whole seconds, with "Z": 2026-03-01T05:00:00Z.
std::string utc_text(WallTime at);

}  // namespace tirna::gui

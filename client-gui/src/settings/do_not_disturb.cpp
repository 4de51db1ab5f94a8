#include "settings/do_not_disturb.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tirna::gui {

namespace {

using namespace std::chrono;

constexpr seconds kHalfDay{43'200};

// The instant at which the local clock shows `local` (seconds counted as if local time were
// UTC), when there is exactly one. The offsets tried are those a day either side, which holds
// for every zone that changes its offset at most once in two days.
std::optional<sys_seconds> resolve_local(sys_seconds local, const ZoneOffset& offset) {
  std::vector<sys_seconds> found;
  for (const seconds probe : {seconds(-days(1)), seconds(0), seconds(days(1))}) {
    const seconds candidate = offset(local + probe);
    const sys_seconds instant = local - candidate;
    if (offset(instant) != candidate) continue;
    if (std::find(found.begin(), found.end(), instant) == found.end()) found.push_back(instant);
  }
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

}  // namespace

WallTime until_eight_am(WallTime now, const ZoneOffset& offset) {
  const sys_seconds now_s = floor<seconds>(now);
  const sys_seconds local_now = now_s + offset(now);
  const sys_days today = floor<days>(local_now);
  for (const sys_days day : {today, today + days(1)}) {
    const auto eight = resolve_local(day + hours(8), offset);
    if (!eight) return now + kHalfDay;
    if (*eight > now) return *eight;
  }
  return now + kHalfDay;  // not reached: tomorrow's 08:00 always lies ahead
}

std::optional<WallTime> dnd_in_force(const std::optional<WallTime>& until, WallTime now) {
  if (until && *until > now) return until;
  return std::nullopt;
}

std::string utc_text(WallTime at) {
  const sys_seconds s = floor<seconds>(at);
  const year_month_day date{floor<days>(s)};
  const hh_mm_ss time{s - floor<days>(s)};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), long(time.hours().count()), long(time.minutes().count()),
                long(time.seconds().count()));
  return out;
}

}  // namespace tirna::gui

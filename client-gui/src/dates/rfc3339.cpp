/*
 * Parses an RFC 3339 date-time into a UTC time point, or gives nullopt when the text breaks the
 * layout. The date and time fields are read at fixed positions; after them a cursor walks the
 * optional fraction and the zone, which must end the text.
 */
#include "dates/rfc3339.hpp"

#include <cstdint>

namespace tirna::gui {

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DD[Tt ]hh:mm:ss[.frac](Z|z|±hh:mm)
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    // The bounds check lives here, so callers may ask for positions past the end of a short text.
    if (at + n > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2),
       second = digits(17, 2);
  // 19 characters of date and time plus at least one for the zone; this also makes text[19]
  // readable below.
  if (!year || !month || !day || !hour || !minute || !second || text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  // Second 60 is a leap second and rolls over in the sum: 23:59:60 becomes 00:00:00 of the next
  // day.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (text[at] == '.') {
    ++at;
    // The first digit is worth 100,000,000 ns, so ".25" adds 200,000,000 and 50,000,000. After
    // nine digits the scale is 0, and further digits are consumed without effect.
    std::int64_t scale = 100'000'000;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  std::chrono::minutes offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 6 > text.size() || text[at + 3] != ':') return std::nullopt;
    offset = std::chrono::hours(*oh) + std::chrono::minutes(*om);
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  // Catches what the digit checks let through, such as month 13 or 30 February.
  if (!date.ok()) return std::nullopt;
  const auto local = std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                     std::chrono::seconds(*second);
  // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00+03:00 is 09:00
  // UTC.
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(local - offset + fraction);
}

}  // namespace tirna::gui

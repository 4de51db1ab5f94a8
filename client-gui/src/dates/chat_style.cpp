/*
 * Turns local times, dates and display names into the short strings the chat shows. Month and
 * weekday words come from tables of catalogue ids that are indexed by calendar number, so the
 * order of the entries carries meaning. The date functions take `today` from the caller and read
 * no clock, so their result depends on the arguments and the current language alone. Day
 * comparisons run on calendar dates, not on elapsed hours: a message from 23:59 is a day old at
 * 00:00.
 */
#include "dates/chat_style.hpp"

#include <vector>

#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

using namespace std::chrono;

// The short month list takes the full form of May in fifth place.
constexpr std::array<std::string_view, 12> kShortMonthIds = {
    "gui-chat-style-top-13", "gui-chat-style-top-14", "gui-chat-style-top-15", "gui-chat-style-top-16",
    "gui-chat-style-top-5",  "gui-chat-style-top-17", "gui-chat-style-top-18", "gui-chat-style-top-19",
    "gui-chat-style-top-20", "gui-chat-style-top-21", "gui-chat-style-top-22", "gui-chat-style-top-23"};

// January first, since month_name and month_names both index it by month number less one.
constexpr std::array<std::string_view, 12> kMonthIds = {
    "gui-chat-style-top-1", "gui-chat-style-top-2", "gui-chat-style-top-3",  "gui-chat-style-top-4",
    "gui-chat-style-top-5", "gui-chat-style-top-6", "gui-chat-style-top-7",  "gui-chat-style-top-8",
    "gui-chat-style-top-9", "gui-chat-style-top-10", "gui-chat-style-top-11", "gui-chat-style-top-12"};

// Monday first.
constexpr std::array<std::string_view, 7> kWeekdayIds = {
    "gui-chat-style-top-24", "gui-chat-style-top-25", "gui-chat-style-top-26", "gui-chat-style-top-27",
    "gui-chat-style-top-28", "gui-chat-style-top-29", "gui-chat-style-top-30"};

// `m` must be 1 to 12, as the index has no bounds check: March (3) reads entry 2.
std::string_view month_name(month m) { return i18n::tr(kMonthIds[unsigned(m) - 1]); }

// The first `count` code points of `word`.
std::string_view first_chars(std::string_view word, int count) {
  std::size_t pos = 0;
  // `pos` counts bytes but moves by whole code points, so the cut never splits a multi-byte
  // character; a shorter word comes back whole.
  for (int i = 0; i < count && pos < word.size(); ++i) common::next_code_point(word, pos);
  return word.substr(0, pos);
}

}  // namespace

std::string two_digits(unsigned v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

std::array<std::string, 12> month_names() {
  std::array<std::string, 12> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::string(i18n::tr(kMonthIds[i]));
  return names;
}

std::string format_clock_time(const LocalTimestamp& t) {
  const auto s = t.local_seconds();
  // Flooring to days leaves the time since local midnight, also before 1970, because floor rounds
  // down and not toward zero. 90000 s less the day's 86400 s is 3600 s, shown as "01:00".
  const hh_mm_ss hms{s - floor<days>(s)};
  return two_digits(unsigned(hms.hours().count())) + ":" + two_digits(unsigned(hms.minutes().count()));
}

std::string date_chip(year_month_day date, year_month_day today) {
  if (date == today) return std::string(i18n::tr("gui-chat-style-date-chip-1"));
  // year_month_day has no day arithmetic; through sys_days, the day before 1 March comes out as 28
  // or 29 February.
  if (sys_days{date} == sys_days{today} - days{1}) return std::string(i18n::tr("gui-chat-style-date-chip-2"));
  const unsigned day = unsigned(date.day());
  std::string text = std::to_string(day) + " " + std::string(month_name(date.month()));
  if (date.year() != today.year()) text += " " + std::to_string(int(date.year()));
  return text;
}

std::string format_list_time(const LocalTimestamp& t, year_month_day today) {
  const year_month_day date = t.local_date();
  if (date == today) return format_clock_time(t);
  // The bound is strict because a date exactly seven days back has today's weekday name. With
  // today 10 March, 4 March shows its weekday and 3 March falls through to the forms below.
  if (sys_days{date} > sys_days{today} - days{7}) {
    const weekday wd{sys_days{date}};
    // iso_encoding runs from Monday 1 to Sunday 7, which fits the Monday-first table.
    return std::string(i18n::tr(kWeekdayIds[wd.iso_encoding() - 1]));
  }
  if (date.year() == today.year()) {
    return std::to_string(unsigned(date.day())) + " " + std::string(i18n::tr(kShortMonthIds[unsigned(date.month()) - 1]));
  }
  // `%` keeps the sign of a negative year, so 100 is added and the remainder taken again: 2024
  // gives 24, -1 gives 99.
  const int yy = ((int(date.year()) % 100) + 100) % 100;
  return two_digits(unsigned(date.day())) + "." + two_digits(unsigned(date.month())) + "." + two_digits(unsigned(yy));
}

std::string chat_initials(std::string_view name) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // `<=` lets `start` reach the end of the name, where substr still gives an empty piece; one past
  // it would throw, and the loop stops there.
  while (start <= name.size() && words.size() < 2) {
    // Either a comma or a space separates words, so "@anna, bob" yields "@anna", an empty piece
    // that is skipped, and "bob": the result is "AB".
    const std::size_t end = std::min(name.find_first_of(", ", start), name.size());
    std::string_view word = common::trim_white_space(name.substr(start, end - start));
    while (!word.empty() && (word.front() == '@' || word.front() == '#')) word.remove_prefix(1);
    if (!word.empty()) words.push_back(word);
    start = end + 1;
  }
  if (words.empty()) return "?";
  if (words.size() == 1) return common::unicode_upper(first_chars(words[0], 2));
  return common::unicode_upper(std::string(first_chars(words[0], 1)) + std::string(first_chars(words[1], 1)));
}

}  // namespace tirna::gui

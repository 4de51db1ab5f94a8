#pragma once
// The short texts of times and names in the chat: the clock time under a message, the date chip
// between two days, the time column of the conversation list and the letters of an avatar
// placeholder. Pure: the texts come from the catalogue in the current language at each call.

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace tirna::gui {

// A moment with the UTC offset of the local zone in force then; its local date and wall-clock
// time are the UTC time plus the offset.
struct LocalTimestamp {
  std::chrono::system_clock::time_point utc;
  std::chrono::seconds offset{0};

  std::chrono::sys_seconds local_seconds() const {
    return std::chrono::floor<std::chrono::seconds>(utc) + offset;
  }
  std::chrono::year_month_day local_date() const {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(local_seconds())};
  }
};

// The full month names, January first; in Russian the genitive forms that follow a day number.
std::array<std::string, 12> month_names();

// `v` in at least two digits: "07", "42", "123".
std::string two_digits(unsigned v);

// "HH:MM" of the local time, 00-23.
std::string format_clock_time(const LocalTimestamp& t);

// "Today", "Yesterday", "5 March" within today's year, else "5 March 2024".
std::string date_chip(std::chrono::year_month_day date, std::chrono::year_month_day today);

// Today: the clock time; less than seven days back (or ahead): the short weekday; this year:
// "5 Mar"; else "05.03.24".
std::string format_list_time(const LocalTimestamp& t, std::chrono::year_month_day today);

// Up to two upper-case letters of a display name, "?" when it has none.
std::string chat_initials(std::string_view name);

}  // namespace tirna::gui

// Date chips, list times, clock times and avatar letters, in both languages.

#include "dates/chat_style.hpp"

#include <gtest/gtest.h>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::dates_tests {
namespace {

using namespace std::chrono;

year_month_day ymd(int y, unsigned m, unsigned d) { return year{y} / month{m} / day{d}; }

// 10:00 UTC on the day, seen in a zone `offset` hours east.
LocalTimestamp at(year_month_day date, int hour, int minute, int offset_hours = 0) {
  // The hour given is the local one, and the timestamp stores UTC beside the offset. 23:40 at 3
  // hours east is stored as 20:40 UTC and reads 23:40 again.
  return {sys_days{date} + hours{hour - offset_hours} + minutes{minute}, hours{offset_hours}};
}

class ChatStyle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  // The language is shared by the whole process, so a test that ends in Russian must not leave it
  // to the next one.
  void TearDown() override { i18n::set_language("en"); }
};

TEST_F(ChatStyle, DateChips) {
  const year_month_day today = ymd(2026, 6, 20);
  struct Case {
    year_month_day date;
    year_month_day today;
    const char* en;
    const char* ru;
  };
  // "Yesterday" goes by the calendar, also over the end of a year and from 29 February to 1 March.
  // The year is written only when it differs from today's, and tomorrow gets a plain date.
  const Case cases[] = {
      {today, today, "Today", "Сегодня"},
      {ymd(2026, 6, 19), today, "Yesterday", "Вчера"},
      {ymd(2025, 12, 31), ymd(2026, 1, 1), "Yesterday", "Вчера"},
      {ymd(2024, 2, 29), ymd(2024, 3, 1), "Yesterday", "Вчера"},
      {ymd(2026, 6, 9), today, "9 June", "9 июня"},
      {ymd(2024, 6, 9), today, "9 June 2024", "9 июня 2024"},
      {ymd(2026, 3, 5), today, "5 March", "5 марта"},
      {ymd(2026, 5, 1), today, "1 May", "1 мая"},
      {ymd(2026, 6, 21), today, "21 June", "21 июня"},
  };
  // Each case is checked in both languages, so the language is set again before every call that
  // depends on it.
  for (const Case& c : cases) {
    ASSERT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(date_chip(c.date, c.today), c.en);
    ASSERT_TRUE(i18n::set_language("ru"));
    EXPECT_EQ(date_chip(c.date, c.today), c.ru);
  }
}

TEST_F(ChatStyle, MonthNamesAreGenitiveInRussian) {
  ASSERT_TRUE(i18n::set_language("ru"));
  const auto ru = month_names();
  // The list counts from 0, so index 2 is March and 11 is December. The Russian forms are those
  // used after a day number, as in "5 марта".
  EXPECT_EQ(ru[0], "января");
  EXPECT_EQ(ru[2], "марта");
  EXPECT_EQ(ru[11], "декабря");
  ASSERT_TRUE(i18n::set_language("en"));
  EXPECT_EQ(month_names()[0], "January");
}

TEST_F(ChatStyle, ListTimes) {
  // Today shows the clock, up to six days back the weekday, the rest of the same year the day and
  // a short month, and other years the full date in digits. Seven days back is a Sunday again,
  // where a weekday could be mistaken for today.
  const year_month_day today = ymd(2026, 4, 19);  // a Sunday
  struct Case {
    LocalTimestamp t;
    const char* en;
    const char* ru;
  };
  // 2 May is 13 days ahead and still gets a weekday, so dates in the future are not held to the
  // limit of six days.
  const Case cases[] = {
      {at(today, 8, 3), "08:03", "08:03"},
      {at(ymd(2026, 4, 13), 12, 0), "Mon", "пн"},   // six days back
      {at(ymd(2026, 4, 12), 12, 0), "12 Apr", "12 апр"},  // seven days back
      {at(ymd(2026, 5, 2), 12, 0), "Sat", "сб"},    // a clock running ahead
      {at(ymd(2026, 1, 3), 12, 0), "3 Jan", "3 янв"},
      {at(ymd(2026, 2, 14), 12, 0), "14 Feb", "14 фев"},
      {at(ymd(2025, 12, 31), 23, 59), "31.12.25", "31.12.25"},
      {at(ymd(2005, 3, 5), 1, 0), "05.03.05", "05.03.05"},
      // 23:30 UTC on the 18th is the 19th two hours east: today.
      {LocalTimestamp{sys_days{ymd(2026, 4, 18)} + hours{23} + minutes{30}, hours{2}}, "01:30", "01:30"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(format_list_time(c.t, today), c.en);
    ASSERT_TRUE(i18n::set_language("ru"));
    EXPECT_EQ(format_list_time(c.t, today), c.ru);
  }
}

TEST_F(ChatStyle, MayIsOneMessageInBothForms) {
  const year_month_day today = ymd(2026, 12, 1);
  // May has the same word in the short and the full form, unlike "апр" and "апреля", so the list
  // time and the date chip must agree in Russian.
  const LocalTimestamp may = at(ymd(2026, 5, 5), 12, 0);
  EXPECT_EQ(format_list_time(may, today), "5 May");
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(format_list_time(may, today), "5 мая");
  EXPECT_EQ(date_chip(may.local_date(), today), "5 мая");
}

TEST_F(ChatStyle, ClockTimeIsLocalHoursAndMinutes) {
  EXPECT_EQ(format_clock_time(at(ymd(2026, 1, 1), 9, 5)), "09:05");
  EXPECT_EQ(format_clock_time(at(ymd(2026, 1, 1), 23, 40, 3)), "23:40");
  // 23:59:59 less five hours is 18:59:59, and the seconds are dropped, not rounded up to 19:00.
  EXPECT_EQ(format_clock_time({sys_days{ymd(2026, 1, 1)} + hours{23} + minutes{59} + seconds{59}, hours{-5}}),
            "18:59");
  // Half an hour west of midnight UTC falls on the day before. The offset need not be a whole
  // number of hours.
  EXPECT_EQ(format_clock_time({sys_days{ymd(2026, 1, 1)}, -minutes{30}}), "23:30");
}

TEST_F(ChatStyle, Initials) {
  // Two words give the first character of each, one word its first two, and further words are
  // ignored. Spaces and commas part words but a tab does not, hence "AN". Leading @ and # are
  // skipped, and a name with nothing left gives "?". Capitals can be longer than the letter: "ß"
  // becomes "SS", so "ßa" gives three characters.
  const std::pair<const char*, const char*> cases[] = {
      {"", "?"},           {" , ,", "?"},          {"@#@", "?"},
      {"alice", "AL"},     {"x", "X"},             {"@alice", "AL"},
      {"#general", "GE"},  {"anna petrova", "AP"}, {"anna,petrova", "AP"},
      {"Анна Петрова", "АП"}, {"a b c", "AB"},     {"ßa", "SSA"},
      {"anna\tpetrova", "AN"}, {"😀 b", "😀B"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(chat_initials(name), expected) << name;
  }
}

}  // namespace
}  // namespace tirna::gui::dates_tests

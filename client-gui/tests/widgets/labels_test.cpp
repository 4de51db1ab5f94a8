// The shared texts: moderation lines, slow mode, bans, file sizes, local times, letter avatars.

#include "widgets/labels.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::widgets_tests {
namespace {

using namespace std::chrono;

// Checks the texts and small computed values that widgets share, mostly as tables of input and
// expected result. The fixture selects English before and after each test, because the language
// outlasts a test and one of them switches to Russian. Local times use a fixed clock, and the
// video test pattern is driven through an environment variable.
class Labels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  void TearDown() override { i18n::set_language("en"); }
};

// Dereferences the parse result unchecked, so it is only for well-formed literals.
common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

TEST_F(Labels, FileSizes) {
  // Units step by 1024 and stop at MB, so 5 GiB reads "5120.0 MB". The unit is chosen before
  // rounding: 1048575 bytes is one short of a megabyte and shows as "1024.0 KB".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},     {5ull << 30, "5120.0 MB"},
      {UINT64_MAX, "17592186044416.0 MB"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(format_file_size(bytes), expected) << bytes;
  }
}

TEST_F(Labels, ModerationLines) {
  struct Case {
    core::ModLogEntry entry;
    const char* expected;
  };
  // The detail goes in parentheses, except for a role change, where it is the role's name and
  // stands bare. Actions are matched by exact case, so "Kick" is not recognised and is printed as
  // it is.
  const Case cases[] = {
      {{"mod", "warn", std::nullopt, "spam", ""}, "mod warn (spam)"},
      {{"mod", "role_change", "anna", "Moderator", ""}, "mod assigned a role anna Moderator"},
      {{"mod", "kick", "anna", std::nullopt, ""}, "mod kicked anna"},
      {{"mod", "ban", "anna", "flood", ""}, "mod banned anna (flood)"},
      {{"mod", "report_dismissed", "anna", std::nullopt, ""}, "mod dismissed a report on anna"},
      {{"mod", "Kick", std::nullopt, std::nullopt, ""}, "mod Kick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mod_log_line(c.entry), c.expected);
  }
}

TEST_F(Labels, SlowModeAndBanChoices) {
  EXPECT_EQ(slow_mode_label(60), "once per minute");
  EXPECT_EQ(slow_mode_label(0), "off");
  EXPECT_EQ(slow_mode_label(45), "once per 45 s");
  // Above the largest signed 32-bit value, 2147483647, so the seconds have to be formatted as
  // unsigned.
  EXPECT_EQ(slow_mode_label(4000000000u), "once per 4000000000 s");
  const auto slow = slow_mode_choices();
  EXPECT_EQ(slow.front().first, 0u);
  EXPECT_EQ(slow.back(), (std::pair<std::uint32_t, std::string>{3600, "once per hour"}));
  const auto bans = ban_duration_choices();
  EXPECT_EQ(bans[0].first, 3600u);
  // 7 * 24 * 3600 seconds is one week. The choice without a number is the ban that never ends.
  EXPECT_EQ(bans[2].first, 604800u);
  EXPECT_EQ(bans[3].first, std::nullopt);
  EXPECT_EQ(bans[3].second, "forever");
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(slow_mode_label(45), i18n::format_message("ru", "gui-app-slow-mode-label-1", {{"seconds", "45"}}));
}

TEST_F(Labels, ShortLocalTimes) {
  // Two hours east of Greenwich.
  const platform::ui::FixedClock clock({}, {}, hours{2});
  // The offset in the text is taken off first, then the clock's two hours are added: 14:07-03:00
  // is 17:07 UTC and 19:07 local. The date moves along, so 23:30 UTC on 5 March falls on the 6th.
  // A text without seconds or an offset, or with an impossible date such as 30 February, comes
  // back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05T12:07:00Z", "05.03 14:07"},
      {"2024-03-05t12:07:00.123456z", "05.03 14:07"},
      {"2024-03-05 23:30:00+00:00", "06.03 01:30"},
      {"2024-03-05T14:07:00-03:00", "05.03 19:07"},
      {"2024-12-31T23:00:00Z", "01.01 01:00"},
      {"yesterday", "yesterday"},
      {"2024-02-30T10:00:00Z", "2024-02-30T10:00:00Z"},
      {"2024-03-05T12:07:00", "2024-03-05T12:07:00"},
      {"2024-03-05T12:07Z", "2024-03-05T12:07Z"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(short_local_time(text, clock), expected) << text;
  }
}

TEST_F(Labels, AvatarColoursFollowTheSharedHash) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"6f1c2a9e-3b4d-4c5e-8f70-0123456789ab", 4},
      {"cd613e30-d8f1-6adf-91b7-584a2265b1f5", 7},  // a negative hash: its absolute value counts
      {"1a2b8f1f-f1fd-42a2-9755-d4c13a902931", 5},
      {"00000000-0000-0000-0000-000000000000", 0},
  };
  for (const auto& [id, index] : cases) {
    EXPECT_EQ(avatar_colour_index(uuid(id)), index) << id;
    EXPECT_EQ(avatar_color(uuid(id)), AVATAR_COLOURS[index].fill);
  }
  // The loop above reads both sides from the same table and would pass with its entries reordered;
  // these fixed values would not.
  EXPECT_EQ(AVATAR_COLOURS[2].fill, platform::ui::rgb(0x263A4D));
  EXPECT_EQ(AVATAR_COLOURS[7].text, platform::ui::rgb(0xEED7CC));
}

TEST_F(Labels, AvatarInitials) {
  // Takes the first letter of the first two words in upper case, which can lengthen it: "ß"
  // becomes "SS". Any whitespace separates words but a comma does not, so "a,b c" gives "AC". A
  // blank name gives "?".
  const std::pair<const char*, const char*> cases[] = {
      {"  anna  maria  lee", "AM"}, {"ß", "SS"}, {"", "?"}, {"   ", "?"},
      {"anna", "A"},  {"анна\tмария", "АМ"}, {"a,b c", "AC"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(avatar_initials(name), expected) << name;
  }
}

TEST_F(Labels, UnreadCountsOfMutedConversationsAreZero) {
  const auto a = uuid("6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");
  const auto b = uuid("1a2b8f1f-f1fd-42a2-9755-d4c13a902931");
  const std::unordered_map<common::Uuid, std::uint64_t> counts{{a, 3}, {b, 5}};
  // The first argument is the set of muted conversations. Muting a turns its 3 into 0 and leaves b
  // at 5; a conversation without a count has 0.
  EXPECT_EQ(unread_count({}, counts, a), 3u);
  EXPECT_EQ(unread_count({a}, counts, a), 0u);
  EXPECT_EQ(unread_count({a}, counts, b), 5u);
  EXPECT_EQ(unread_count({}, {}, a), 0u);
}

TEST_F(Labels, TestPatternOnlyForExactlyOne) {
  for (const auto& [value, expected] :
       std::initializer_list<std::pair<const char*, bool>>{{"1", true}, {"0", false}, {"11", false}, {"", false},
                                                          {" 1", false}}) {
    // The final 1 lets each round overwrite the value before it. The function has to read the
    // variable on each call, since an answer kept from "1" would fail at "0".
    ASSERT_EQ(setenv("TIRNA_VIDEO_TEST_PATTERN", value, 1), 0);
    EXPECT_EQ(video_test_pattern_enabled(), expected) << value;
  }
  // The environment belongs to the whole process, so the last value would otherwise be seen by
  // later tests.
  unsetenv("TIRNA_VIDEO_TEST_PATTERN");
  EXPECT_FALSE(video_test_pattern_enabled());
}

}  // namespace
}  // namespace tirna::gui::widgets_tests

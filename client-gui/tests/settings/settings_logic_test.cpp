/*
 * Checks the settings logic without drawing a frame: palette colours and sizes, the "until 8 am"
 * end, whether do-not-disturb holds, and the files in a profile folder. The time tests turn a
 * local reading into a UTC instant with at() and pass the zone in as a function, so a fixed offset
 * or the computer's own zone can stand behind the same call. PosixZone changes TZ for the whole
 * process and puts it back after each test. The file tests compare exact bytes on disk, so a
 * change in how a file is written shows up here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "gui_test_support.hpp"
#include "profiles/palettes.hpp"
#include "profiles/profile_paths.hpp"
#include "profiles/settings_files.hpp"
#include "settings/do_not_disturb.hpp"
#include "settings/palette_style.hpp"
#include "state/ui_state.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"

namespace tirna::gui::settings_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono;

TEST(PaletteStyle, TextSizesStartFromTheDefaultsSoApplyingTwiceChangesNothing) {
  ui::StyleRecord record = ui::default_dark_style();
  // Sizes that differ from the expected ones on purpose: if apply_palette_style scaled what it
  // found, the second call would grow them again and the comparison with the first result would
  // fail.
  record.text_sizes = {30, 30, 30, 30, 30};  // whatever was applied before
  apply_palette_style("slate", record);
  const ui::StyleRecord once = record;
  apply_palette_style("slate", record);
  EXPECT_EQ(record, once);
  const std::array<float, 5> expected{11, 13.65f, 13.65f, 18.9f, 13.65f};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(record.text_sizes[i], expected[i]) << i;
  EXPECT_EQ(record.item_spacing, (ui::Vec2{8, 8}));
  EXPECT_EQ(record.button_padding, (ui::Vec2{10, 6}));
  EXPECT_EQ(record.window_margin, 12);
  EXPECT_EQ(record.hovered.rounding, 8);
  EXPECT_EQ(record.menu_rounding, 8);
}

TEST(PaletteStyle, TheKeyPicksTheDarkSetAndTheLightRecordAlwaysGetsTheLightSet) {
  struct Case {
    const char* key;
    ui::Color text, panel, accent, hovered_fill, active_fill;
  };
  // The fills are the accent in linear light times 0.35 and 0.55; a byte-wise product would give
  // #1C3A37 for the classic hover, far darker.
  const Case dark[] = {
      {"classic", ui::rgb(0xB0BDBA), ui::rgb(0x161C1B), ui::rgb(0x4FA69E), ui::rgb(0x2E6661, 89), ui::rgb(0x3A7E78, 140)},
      {"blue", ui::rgb(0xAAB4BE), ui::rgb(0x17212B), ui::rgb(0x649BD0), ui::rgb(0x3C5F81, 89), ui::rgb(0x4B769F, 140)},
      {"something", ui::rgb(0xB0BDBA), ui::rgb(0x161C1B), ui::rgb(0x4FA69E), ui::rgb(0x2E6661, 89),
       ui::rgb(0x3A7E78, 140)},
  };
  // "something" stands for an unknown key and expects the same colours as "classic". The classic
  // hover traced for red: 0x4F is about 0.078 in linear light, times 0.35 is about 0.027, which is
  // 0x2E once encoded again. The alphas are the same factors of 255: 0.35 gives 89 and 0.55 gives
  // 140.
  for (const Case& c : dark) {
    ui::StyleRecord record = ui::default_dark_style();
    apply_palette_style(c.key, record);
    EXPECT_EQ(record.inactive.fg, c.text) << c.key;
    EXPECT_EQ(record.panel_fill, c.panel) << c.key;
    EXPECT_EQ(record.hyperlink, c.accent) << c.key;
    EXPECT_EQ(record.hovered.bg_fill, c.hovered_fill) << c.key;
    EXPECT_EQ(record.active.bg_fill, c.active_fill) << c.key;
    EXPECT_EQ(record.selection_stroke, ui::white) << c.key;
  }
  // Each key must end in the same colours here, because the light or dark choice comes from the
  // record passed in and not from the key.
  for (const char* key : {"classic", "graphite", "slate", "blue"}) {
    ui::StyleRecord record = ui::default_light_style();
    apply_palette_style(key, record);
    EXPECT_EQ(record.inactive.fg, ui::rgb(0x4A4F56)) << key;
    EXPECT_EQ(record.strong_text, ui::rgb(0x1E2124)) << key;
    EXPECT_EQ(record.panel_fill, ui::rgb(0xFFFFFF)) << key;
    EXPECT_EQ(record.window_fill, ui::rgb(0xF2F3F5)) << key;
    EXPECT_EQ(record.extreme_bg, ui::rgb(0xECEEF0)) << key;
    EXPECT_EQ(record.selection_bg, ui::rgb(0x0E4744)) << key;
    EXPECT_EQ(record.hovered.bg_fill, ui::rgb(0x143F3A, 89)) << key;
  }
}

// The instant of a local wall-clock reading in a fixed zone.
sys_seconds at(std::chrono::year_month_day day, hours h, minutes m, seconds offset) {
  // Local time is UTC plus the offset, so the offset is taken away: 08:00 at +3 hours is 05:00
  // UTC.
  return sys_days(day) + h + m - offset;
}

// Eight itself already counts as past: 07:59 ends one minute later, while 08:00 runs a full day to
// the next morning. Midnight belongs to the new day and ends eight hours on.
TEST(UntilEightAm, FollowsTheLocalClockAroundEight) {
  const seconds plus_three = hours(3);
  const ZoneOffset zone = [&](WallTime) { return plus_three; };
  const auto day = 2026y / March / 1d;
  const auto next = 2026y / March / 2d;
  struct Case {
    hours h;
    minutes m;
    sys_seconds expected;
  };
  const Case cases[] = {
      {hours(7), minutes(59), at(day, hours(8), minutes(0), plus_three)},
      {hours(8), minutes(0), at(next, hours(8), minutes(0), plus_three)},
      {hours(23), minutes(30), at(next, hours(8), minutes(0), plus_three)},
      {hours(0), minutes(0), at(day, hours(8), minutes(0), plus_three)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(until_eight_am(at(day, c.h, c.m, plus_three), zone), c.expected) << c.h.count() << ":" << c.m.count();
  EXPECT_EQ(utc_text(at(day, hours(8), minutes(0), plus_three)), "2026-03-01T05:00:00Z");
}

// The computer's zone set by a POSIX TZ rule for one test.
class PosixZone : public ::testing::Test {
 protected:
  // The C library keeps the zone it last read, so tzset() has to follow the change of TZ. Call
  // this before the first use of zone in a test.
  void use(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }
  // Runs after a failed assertion too, so a test's rule does not leak into later tests. A TZ that
  // was unset is removed again, not set to an empty text.
  void TearDown() override {
    if (old_) setenv("TZ", old_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  // The offset is given by hand, because the caller knows which side of a clock change the reading
  // is on, and the expected value then does not depend on the zone lookup under test.
  WallTime local(std::chrono::year_month_day day, hours h, seconds offset) { return at(day, h, minutes(0), offset); }
  // Looks the offset up at every call for the instant asked about, so it follows the rule set by
  // use().
  const ZoneOffset zone = [](WallTime t) { return ui::SystemClock().utc_offset(t); };

 private:
  // Read while the fixture is built, before a test can call use(). It is a copy because the
  // pointer from getenv may stop being valid once setenv runs.
  std::optional<std::string> old_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(PosixZone, ADayThatSkipsOrRepeatsEightGivesTwelveHours) {
  // Summer time starts at 08:00 on the last Sunday of March (08:00 to 08:59 do not exist) and ends
  // at 09:00 on the last Sunday of October (08:00 to 08:59 come twice).
  use("AAA0BBB,M3.5.0/8,M10.5.0/9");
  // 06:00 is still at offset 0 here. With no 08:00 on that day the end is 18:00 UTC, twelve hours
  // on.
  const WallTime skipped = local(2026y / March / 29d, hours(6), hours(0));
  EXPECT_EQ(until_eight_am(skipped, zone), skipped + hours(12));
  // Summer time still holds at 06:00, so this is 05:00 UTC. Two readings of 08:00 follow, and the
  // answer is again twelve hours, not either of them.
  const WallTime repeated = local(2026y / October / 25d, hours(6), hours(1));
  EXPECT_EQ(until_eight_am(repeated, zone), repeated + hours(12));
  // Past 08:00 the day before, tomorrow's 08:00 is the one that is missing.
  const WallTime eve = local(2026y / March / 28d, hours(9), hours(0));
  EXPECT_EQ(until_eight_am(eve, zone), eve + hours(12));
  // The day after the change has exactly one 08:00, so the normal rule returns: 05:00 UTC to 07:00
  // UTC.
  const WallTime ordinary = local(2026y / March / 30d, hours(6), hours(1));
  EXPECT_EQ(until_eight_am(ordinary, zone), local(2026y / March / 30d, hours(8), hours(1)));
}

TEST_F(PosixZone, TomorrowsEightIsResolvedInTheZoneNotTodaysPlusADay) {
  // POSIX writes offsets with the sign reversed, so CET-1 is one hour ahead of UTC. Today's eight
  // is 07:00 UTC; adding 24 hours would give 07:00 UTC on Sunday, which the local clock shows as
  // 09:00.
  use("CET-1CEST,M3.5.0,M10.5.0/3");
  // Saturday 09:00 CET; the clocks go forward that night, so Sunday's 08:00 CEST is 23 hours on.
  const WallTime saturday = local(2026y / March / 28d, hours(9), hours(1));
  EXPECT_EQ(until_eight_am(saturday, zone), local(2026y / March / 29d, hours(8), hours(2)));
  EXPECT_EQ(utc_text(until_eight_am(saturday, zone)), "2026-03-29T06:00:00Z");
}

TEST(DoNotDisturb, AnEndThatHasPassedIsNotInForce) {
  const WallTime now = sys_days(2026y / March / 1d) + hours(5);
  EXPECT_FALSE(dnd_in_force(std::nullopt, now));
  EXPECT_FALSE(dnd_in_force(now, now));
  EXPECT_FALSE(dnd_in_force(now - seconds(1), now));
  // The result is the end itself and not a plain yes, so a caller can show it. An end equal to now
  // is already over.
  EXPECT_EQ(dnd_in_force(now + seconds(1), now), now + seconds(1));
}

// Binary mode keeps the bytes as written, line ends included. A file that cannot be opened gives
// an empty text.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsFileDamage, ADamagedFileIsReportedOnceAtSignInAndReplacedByTheNextChange) {
  // The error text checked below is in English.
  i18n::set_language("en");
  testing::ProfilesFolder folder;
  const std::string profile = "anna@node";
  std::filesystem::create_directories(profile_dir(profile));
  // The JSON breaks off after the comma. The unnamed stream closes at the end of the statement, so
  // the file is complete on disk before make_ui_state reads it.
  std::ofstream(profile_dir(profile) / "appearance.json") << R"({"palette":"blue",)";
  // A sound file beside the damaged one: the single log entry must come from appearance.json
  // alone.
  std::ofstream(profile_dir(profile) / "quality.json") << R"({"video":"low"})";
  auto state = make_ui_state("anna", profile, Uuid{}, {}, MonoTime{});
  ASSERT_EQ(state->error_log.size(), 1u);
  EXPECT_NE(state->error_log.front().text.find("appearance.json could not be read"), std::string::npos)
      << state->error_log.front().text;
  EXPECT_EQ(state->palette.name, "classic");
  // The new file holds only the changed key; nothing of the unreadable "blue" is carried over.
  save_appearance(profile, "palette", "slate");
  EXPECT_EQ(file_text(profile_dir(profile) / "appearance.json"), R"({"palette":"slate"})");
}

// The code stands with no quotes or line end, and a second save replaces the first instead of
// adding to it.
TEST(LanguageFile, HoldsTheBareCode) {
  testing::ProfilesFolder folder;
  save_language_file("ru");
  EXPECT_EQ(file_text(language_file_path()), "ru");
  save_language_file("en");
  EXPECT_EQ(file_text(language_file_path()), "en");
}

}  // namespace
}  // namespace tirna::gui::settings_tests

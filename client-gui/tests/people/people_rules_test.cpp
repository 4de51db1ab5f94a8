/*
 * Calls the rules behind the member list and the device list directly, with no window: which
 * actions a viewer has on a member, when a device counts as idle, and what a device row says. The
 * rules work on plain texts and times, so most tests are tables whose failure message names the
 * case. The row texts alone depend on shared state, the current language.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "people/device_rules.hpp"
#include "people/member_roles.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::people_tests {
namespace {

using namespace std::chrono_literals;

// The expected flags are matched by position, so reordering the fields of MemberActions changes
// what the table means. The first two exclude each other and go to an owner alone: the first on a
// plain member, the second on a moderator. The third needs a member ranked below the viewer, so a
// moderator has it on "member" and "" but not on another moderator.
TEST(MemberActions, FollowTheRoleMatrix) {
  struct Case {
    std::string_view viewer, member;
    bool self;
    MemberActions expected;
  };
  const MemberActions none{};
  const Case cases[] = {
      {"owner", "owner", false, none},
      {"owner", "moderator", false, {false, true, true}},
      {"owner", "member", false, {true, false, true}},
      {"owner", "guest", false, {true, false, true}},  // an unknown role is a plain member
      {"owner", "owner", true, none},
      {"moderator", "owner", false, none},
      {"moderator", "moderator", false, none},
      {"moderator", "member", false, {false, false, true}},
      {"moderator", "", false, {false, false, true}},
      {"moderator", "moderator", true, none},
      {"member", "member", false, none},
      {"member", "moderator", false, none},
      {"Owner", "member", false, none},  // roles are exact texts
      {"admin", "member", false, none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(member_actions(c.viewer, c.member, c.self), c.expected)
        << c.viewer << " on " << c.member << (c.self ? " (self)" : "");
}

TEST(MemberActions, AViewerMissingFromTheListIsAPlainMember) {
  const common::Uuid me = common::Uuid::random_v4();
  const std::vector<backend::ConversationMember> members{{"bob", common::Uuid::random_v4(), "owner"}};
  // The lookup goes by id; when the id is absent the weakest role is assumed, so nobody manages a
  // conversation by being missing from its list.
  EXPECT_EQ(own_role(members, me), "member");
  EXPECT_FALSE(may_manage(own_role(members, me)));
  const std::vector<backend::ConversationMember> with_me{{"bob", common::Uuid::random_v4(), "owner"},
                                                         {"anna", me, "moderator"}};
  EXPECT_EQ(own_role(with_me, me), "moderator");
  EXPECT_TRUE(may_manage(own_role(with_me, me)));
  // Label 3 also serves the unknown role "admin", the same fallback as in the matrix above.
  EXPECT_EQ(role_label_id("owner"), "gui-app-role-label-1");
  EXPECT_EQ(role_label_id("moderator"), "gui-app-role-label-2");
  EXPECT_EQ(role_label_id("admin"), "gui-app-role-label-3");
}

// The limit is strict and keeps fractions: seen at 09:30:00.5, a device is exactly 14 days old at
// +500ms and idle at +501ms. Offsets are applied, so 11:30+02:00 equals 09:30Z. A text that can't
// be read never makes a device idle, even 400 days on.
TEST(DeviceIdle, OnlyMoreThanFourteenDaysCounts) {
  const auto seen = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h + 30min;
  struct Case {
    std::string_view last_seen;
    std::chrono::system_clock::time_point now;
    bool idle;
  };
  const Case cases[] = {
      {"2026-12-01T09:30:00Z", seen + std::chrono::days(14), false},
      {"2026-12-01T09:30:00Z", seen + std::chrono::days(14) + 1s, true},
      {"2026-12-01T09:30:00.5Z", seen + std::chrono::days(14) + 500ms, false},
      {"2026-12-01T09:30:00.5Z", seen + std::chrono::days(14) + 501ms, true},
      {"2026-12-01T11:30:00+02:00", seen + std::chrono::days(14) + 1s, true},
      {"2026-12-01T11:30:00+02:00", seen + std::chrono::days(14), false},
      {"2026-12-01T09:30:00Z", seen - std::chrono::days(30), false},  // a clock behind the node's
      {"", seen + std::chrono::days(400), false},
      {"yesterday", seen + std::chrono::days(400), false},
      {"2026-12-01 09:30", seen + std::chrono::days(400), false},
  };
  for (const auto& c : cases) EXPECT_EQ(device_idle(c.last_seen, c.now), c.idle) << c.last_seen;
}

TEST(DeviceRows, StateTextsAndTheShownTime) {
  // The text is cut to 16 bytes, which drops seconds and zone, and each T becomes a space. A
  // shorter text is kept whole.
  EXPECT_EQ(last_seen_text("2026-12-01T09:30:15.123Z"), "2026-12-01 09:30");
  EXPECT_EQ(last_seen_text("2026-12-01T09:30"), "2026-12-01 09:30");
  EXPECT_EQ(last_seen_text("2026T12"), "2026 12");
  EXPECT_EQ(last_seen_text(""), "");
  // The 16th byte inside "é": the whole text, never half a character.
  EXPECT_EQ(last_seen_text("2026-12-01T09:3\xC3\xA9Tx"), "2026-12-01 09:3\xC3\xA9 x");

  i18n::set_language("en");  // whatever the machine prefers
  core::MyDevice device;
  // With both flags set, being revoked wins over waiting for the new password.
  device.revoked = true;
  device.stale = true;
  EXPECT_EQ(device_state_text(device), "disconnected");
  device.revoked = false;
  EXPECT_EQ(device_state_text(device), "waiting for sign-in with the new password");
  device.stale = false;
  device.last_seen_at = "2026-12-01T09:30:15Z";
  EXPECT_EQ(device_state_text(device), "last sign-in: 2026-12-01 09:30 UTC");
}

// The first click only stores the device's id and returns false; a click returns true when the id
// is already stored. As the stored id survives that, the last click on A is a first click again,
// since B is still stored.
TEST(DeviceRows, TheSecondClickOnTheSameDeviceRevokesIt) {
  const common::Uuid a = common::Uuid::random_v4(), b = common::Uuid::random_v4();
  std::optional<common::Uuid> confirm;
  EXPECT_FALSE(disconnect_clicked(confirm, a));
  EXPECT_EQ(confirm, a);
  EXPECT_FALSE(disconnect_clicked(confirm, b)) << "the confirmation moves to B";
  EXPECT_EQ(confirm, b);
  EXPECT_TRUE(disconnect_clicked(confirm, b));
  EXPECT_EQ(confirm, b) << "left as it was";
  EXPECT_FALSE(disconnect_clicked(confirm, a));
}

}  // namespace
}  // namespace tirna::gui::people_tests

/*
 * Drives the members tab as viewers of different rank and rights, and checks which controls each
 * row offers and which command a click sends. members() sets the viewer's rank, permission bits
 * and ownership anew, often several times in one test, and the labels of the next drawn frame show
 * the result. The viewer is anna, with boris at rank 10 and vera at rank 60 as the other two rows.
 * Commands add up over a test, so later counts include earlier clicks, and the member list itself
 * changes only through events.
 */
#include "server_settings_fixture.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
namespace ui = platform::ui;

class MembersTab : public testing::ServerSettingsTest {
 protected:
  // The ranks 5, 40 and 80 lie on both sides of a viewer at rank 50, who may give the first two
  // but not "Admin". The order matters as well: a test takes "Mod" as roles[1].
  void roles() {
    core::ServerRoleInfo low, mid, high;
    low = {Uuid::random_v4(), "Helper", 0, 5, true};
    mid = {Uuid::random_v4(), "Mod", 2, 40, false};
    high = {Uuid::random_v4(), "Admin", 8, 80, false};
    push(BackendEvent::ServerRoles{{low, mid, high}, server});
    frames();
  }
};

TEST_F(MembersTab, OnlyOutrankedOthersGetActionsAndTheOwnRowHasNoButtons) {
  members(50, 2 | 8);  // kick and roles at rank 50: boris (10) below, vera (60) above
  EXPECT_TRUE(shown("👥 Members (3)"));
  EXPECT_EQ(testing::labels_named("Kick").size(), 1u) << testing::labels_text();
  EXPECT_EQ(testing::labels_named("Ban").size(), 1u);
  EXPECT_EQ(testing::labels_named("Role").size(), 1u);
  EXPECT_EQ(testing::labels_named("🔒").size(), 2u) << "not on the own row";

  // Ownership outweighs rank and bits: at rank 0 with no permissions the owner can still act on
  // vera at rank 60, so both other rows get the buttons.
  members(0, 0, true);
  EXPECT_EQ(testing::labels_named("Kick").size(), 2u) << "the owner acts on every other member";
  // Bit 8 gives the role box without kick, again only on the row of boris, because 10 < 50 < 60.
  members(50, 8);
  EXPECT_TRUE(testing::labels_named("Kick").empty());
  EXPECT_EQ(testing::labels_named("Role").size(), 1u);
  members(50, 16);
  EXPECT_TRUE(testing::labels_named("Role").empty()) << "reports alone give no actions row";
}

TEST_F(MembersTab, OneBanDurationForEveryRowAndBanSendsIt) {
  members(0, 0, true);
  // One duration box stands in each of the two rows the owner may act on, and both show the same
  // value.
  EXPECT_EQ(testing::labels_named("forever").size(), 2u);
  click("Ban");
  auto bans = sent<BackendCommand::BanServerMember>();
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_FALSE(bans[0].ban_duration_secs) << "right after opening a ban is forever";
  EXPECT_EQ(bans[0].user_id, boris);

  // The first click opens a duration box, the second picks from its list.
  click("forever");
  click("7 days");
  // Seven days in seconds: 7 × 86400 = 604800.
  EXPECT_EQ(state().server_settings.ban_duration, 604800u);
  EXPECT_EQ(testing::labels_named("7 days").size(), 2u) << "every box shows the shared duration";
  // Rows keep the member order, so index 1 is vera's button; the first "Ban" belongs to boris.
  const auto second_ban = testing::labels_named("Ban").at(1);
  driver().click(second_ban.rect.center());
  frames();
  bans = sent<BackendCommand::BanServerMember>();
  ASSERT_EQ(bans.size(), 2u);
  EXPECT_EQ(bans[1].ban_duration_secs, 604800);
  EXPECT_EQ(bans[1].user_id, vera);

  click("Kick");
  const auto kicks = sent<BackendCommand::KickServerMember>();
  ASSERT_EQ(kicks.size(), 1u);
  EXPECT_EQ(kicks[0].server_id, server);
}

TEST_F(MembersTab, TheRoleBoxOffersOnlyRolesBelowTheViewerAndSendsEvenTheCurrentOne) {
  roles();
  members(50, 8);
  const auto box = ui::find_label("Member", ui::Role::ChoiceBox);
  ASSERT_TRUE(box) << "box text: the member's role name while its id is not a listed role";
  driver().click(box->rect.center());
  frames();
  EXPECT_TRUE(shown("Helper"));
  EXPECT_TRUE(shown("Mod"));
  EXPECT_FALSE(shown("Admin"));
  click("Mod");
  const auto set = sent<BackendCommand::SetServerMemberRole>();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].user_id, boris);
  // The command must carry the id of the role picked: roles[1] is "Mod" at rank 40.
  EXPECT_EQ(set[0].role_id, state().server_settings.roles[1].id);
  EXPECT_EQ(state().server_settings.members[1].role_name, "Member") << "nothing is stored locally";
}

TEST_F(MembersTab, AddByNameSendsTheTrimmedNameAndEmptiesTheField) {
  members(50, 1);
  ASSERT_TRUE(shown("Add by nickname:"));
  // A name of spaces is empty once trimmed, so nothing is sent and the field keeps what was typed.
  // Only a name that is really sent empties it.
  state().server_settings.add_member_name = "   ";
  frames();
  click("Add");
  EXPECT_TRUE(sent<BackendCommand::AddServerMember>().empty());
  EXPECT_EQ(state().server_settings.add_member_name, "   ");
  state().server_settings.add_member_name = "  dasha k  ";
  frames();
  click("Add");
  const auto added = sent<BackendCommand::AddServerMember>();
  ASSERT_EQ(added.size(), 1u);
  // Trimming takes the outer spaces only; the one inside "dasha k" stays.
  EXPECT_EQ(added[0].username, "dasha k");
  EXPECT_TRUE(state().server_settings.add_member_name.empty());

  // Adding by name hangs on the invite right, bit 1; the kick right alone does not show the field.
  members(50, 2);
  EXPECT_FALSE(shown("Add by nickname:"));
}

TEST_F(MembersTab, TheLockAsksForTheSafetyNumberAndOpensItsPopup) {
  // Without any permission the locks are still there: comparing safety numbers is open to every
  // member.
  members(50, 0);
  const auto locks = testing::labels_named("🔒");
  ASSERT_EQ(locks.size(), 2u);
  driver().click(locks[0].rect.center());
  frames();
  const auto asked = sent<BackendCommand::ComputeSafetyNumber>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].username, "boris");
  // The peer is set by the click itself, before any number has been computed, so the popup knows
  // whom it is for.
  EXPECT_EQ(state().safety_number.peer, "boris");
  testing::write_shot(driver(), "server-settings-members");
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests

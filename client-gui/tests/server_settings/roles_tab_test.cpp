/*
 * Drives the roles tab: the list with its remove buttons and the form that makes a role. The
 * set-up pushes three roles, and members() then decides what the viewer may do with them. Tests
 * write the form's fields straight into the window's state and draw a frame, which is when the
 * rank is brought into its range. Clicks then send commands, whose contents are compared with the
 * form.
 */
#include "server_settings_fixture.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;

class RolesTab : public testing::ServerSettingsTest {
 protected:
  // "Helper" at 49 and "Peer" at 50 sit right at the edge for a viewer of rank 50: one below may
  // be removed, an equal may not. The permission masks cover no bits, two bits (1 | 8 = 9) and all
  // six named ones (63).
  void SetUp() override {
    ServerSettingsTest::SetUp();
    push(BackendEvent::ServerRoles{{{Uuid::random_v4(), "everyone", 0, 0, true},
                                    {Uuid::random_v4(), "Helper", 1 | 8, 49, false},
                                    {Uuid::random_v4(), "Peer", 63, 50, false}},
                                   server});
  }
};

TEST_F(RolesTab, RemoveOnlyBelowTheViewerAndNeverOnTheDefaultRole) {
  members(50, 8);
  tab("🎖 Roles");
  EXPECT_TRUE(shown("everyone — rank 0 (default)")) << testing::labels_text();
  EXPECT_TRUE(shown("Helper — rank 49"));
  EXPECT_TRUE(shown("no rights"));
  EXPECT_TRUE(shown("invite, roles"));
  EXPECT_TRUE(shown("invite, kick, channels, roles, messages, @everyone"));
  // One button for three roles: "everyone" is the default role and "Peer" has the viewer's own
  // rank, which leaves "Helper", roles[1].
  EXPECT_EQ(testing::labels_named("Remove").size(), 1u);
  click("Remove");
  const auto removed = sent<BackendCommand::DeleteServerRole>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].role_id, state().server_settings.roles[1].id);

  members(0, 0, true);
  EXPECT_EQ(testing::labels_named("Remove").size(), 2u) << "the owner: every role but the default";
  // Kick without the roles right still lists the roles but offers neither removal nor the form.
  members(50, 2);
  EXPECT_TRUE(testing::labels_named("Remove").empty());
  EXPECT_FALSE(shown("New role:"));
}

TEST_F(RolesTab, TheRankStaysUnderTheCeilingAndCreatingSendsTheTrimmedFormThenEmptiesIt) {
  members(50, 8);
  tab("🎖 Roles");
  // A reference to the live state: what is written here is seen by the next frame, and the frame's
  // corrections can be read back through it.
  ServerSettingsState& w = state().server_settings;
  w.new_role_name = "   ";
  frames();
  ASSERT_TRUE(platform::ui::find_label("Create role"));
  EXPECT_FALSE(platform::ui::find_label("Create role")->enabled) << "a name of spaces only";
  w.new_role_name = "  Night mods  ";
  // 700 is above what rank 50 may create, so drawing lowers it to 50 - 1 = 49.
  w.new_role_rank = 700;
  frames();
  EXPECT_EQ(w.new_role_rank, 49) << "one below the viewer's own rank";
  // The permission boxes lie below the window's first view.
  driver().move_mouse(platform::ui::find_label("New role:")->rect.center());
  // The scroll goes to the area under the mouse, so the pointer has to be over the form before
  // this loop.
  for (int i = 0; i < 10; ++i) driver().scroll({0, -100});
  frames();
  // Each box toggles its own bit: kick sets 2, messages makes it 2 | 16 = 18, and the second click
  // on messages leaves 2 with the kick bit untouched.
  click("kick");
  click("messages");
  EXPECT_EQ(w.new_role_permissions, 2u | 16u);
  click("messages");
  EXPECT_EQ(w.new_role_permissions, 2u);
  testing::write_shot(driver(), "server-settings-roles");
  click("Create role");
  const auto created = sent<BackendCommand::CreateServerRole>();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].name, "Night mods");
  EXPECT_EQ(created[0].rank, 49);
  EXPECT_EQ(created[0].permissions, 2u);
  EXPECT_EQ(created[0].server_id, server);
  // The form empties on sending, without waiting for the new role to arrive.
  EXPECT_TRUE(w.new_role_name.empty());
  EXPECT_EQ(w.new_role_rank, 0);
  EXPECT_EQ(w.new_role_permissions, 0u);
}

TEST_F(RolesTab, TheOwnersCeilingIs1000AndARankBelowOneKeepsTheFieldAtZero) {
  members(0, 0, true);
  tab("🎖 Roles");
  state().server_settings.new_role_rank = 5000;
  frames();
  EXPECT_EQ(state().server_settings.new_role_rank, 1000);
  members(0, 8);  // ceiling -1: below the field's floor
  // With rank 0 the ceiling is 0 - 1 = -1, under the field's lowest value of 0. The floor wins, so
  // 3 becomes 0 and not -1.
  state().server_settings.new_role_rank = 3;
  frames();
  EXPECT_EQ(state().server_settings.new_role_rank, 0);
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests

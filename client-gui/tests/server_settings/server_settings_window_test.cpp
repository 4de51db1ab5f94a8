/*
 * Drives the server settings window frame by frame and checks which loads it asks for, which tabs
 * it shows and when its record is reset. The fixture opens the window during set-up, so the member
 * load is already logged when a test body starts. A test then pushes a member list, whose entry
 * for the viewer decides the rights, runs frames, and reads the command log, the labels of the
 * last frame or the state. The log keeps growing until a test clears it, so the expected lists
 * include earlier loads.
 */
#include "server_settings_fixture.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using C = BackendCommand;

class ServerSettingsWindow : public testing::ServerSettingsTest {
 protected:
  // The window's loads in the order sent, by name.
  std::vector<std::string> loads() {
    // Other commands in the log are skipped. A moderation load carries its two flags as digits, so
    // bans and log without invites reads "moderation 10".
    std::vector<std::string> out;
    for (const auto& command : log().commands) {
      if (std::holds_alternative<C::LoadServerMembers>(command.value)) out.push_back("members");
      if (std::holds_alternative<C::LoadServerRoles>(command.value)) out.push_back("roles");
      if (std::holds_alternative<C::LoadServerJoinRequests>(command.value)) out.push_back("join requests");
      if (std::holds_alternative<C::LoadReports>(command.value)) out.push_back("reports");
      if (const auto* m = std::get_if<C::LoadServerModeration>(&command.value))
        out.push_back("moderation " + std::to_string(m->bans_and_log) + std::to_string(m->invites));
    }
    return out;
  }
};

TEST_F(ServerSettingsWindow, FirstOnlyRolesThenTheOwnersLoadsOnceInOrder) {
  EXPECT_EQ(loads(), (std::vector<std::string>{"members"}));
  // Opening sends the member load before a frame is drawn. Clearing it here leaves the role load
  // as the first frame's own request.
  log().commands.clear();
  driver().run_frame();
  EXPECT_EQ(loads(), (std::vector<std::string>{"roles"})) << "frame 1: the rights are still empty";
  EXPECT_TRUE(shown("Server settings · Team")) << testing::labels_text();
  members(0, 0, true);
  driver().run_frames(10);
  EXPECT_EQ(loads(), (std::vector<std::string>{"roles", "join requests", "reports", "moderation 11"}));

  // A later list (rights unchanged or not) asks nothing again.
  members(5, 2);
  // The four are the roles and the owner's three loads. The viewer went from owner to permission 2
  // in between, and even that repeats none of them.
  EXPECT_EQ(loads().size(), 4u);
}

TEST_F(ServerSettingsWindow, KickOnlyAsksForBansAndTheLogAndShowsModerationButNotInvites) {
  members(50, 2);
  // The log was not cleared, so the load sent on opening comes first.
  EXPECT_EQ(loads(), (std::vector<std::string>{"members", "roles", "moderation 10"}));
  for (const char* tab : {"👥 Members (3)", "🎖 Roles", "🛡 Moderation", "⚙ Server"}) EXPECT_TRUE(shown(tab)) << tab;
  EXPECT_FALSE(shown("🔗 Invites"));
}

TEST_F(ServerSettingsWindow, WithoutRightsThreeTabsAndCountsInTheTabNames) {
  members(1, 0);
  EXPECT_TRUE(shown("👥 Members (3)"));
  EXPECT_FALSE(shown("🔗 Invites"));
  EXPECT_FALSE(shown("🛡 Moderation"));
  // The same viewer gains rights through a second list, and the two hidden tabs appear. Two join
  // requests and one report then give "· 2" and "· 1".
  members(1, 1 | 16);
  push(BackendEvent::ServerJoinRequests{{{1, Uuid::random_v4(), "dasha"}, {2, Uuid::random_v4(), "egor"}}, server});
  push(BackendEvent::Reports{{core::Report{}}, server});
  frames();
  EXPECT_TRUE(shown("🔗 Invites · 2")) << testing::labels_text();
  EXPECT_TRUE(shown("🛡 Moderation · 1"));
}

TEST_F(ServerSettingsWindow, LosingTheInviteRightLeavesTheInvitesTabInTheSameFrame) {
  members(50, 1);
  tab("🔗 Invites");
  EXPECT_EQ(state().server_settings.tab, ServerSettingsTab::Invites);
  push(BackendEvent::ServerMembers{{testing::server_member(me(), "anna", 50, 0)}, server});
  // Exactly one frame, because running until idle would also pass if the tab changed a frame late.
  driver().run_frame();
  EXPECT_EQ(state().server_settings.tab, ServerSettingsTab::Members);
  EXPECT_TRUE(shown("👥 Members (1)"));
}

TEST_F(ServerSettingsWindow, EventsForAnotherServerChangeNothingAndAVanishedServerResetsTheRecord) {
  members(0, 0, true);
  const Uuid other = Uuid::random_v4();
  // Either event would show if it were applied: the empty list would drop the three members, and
  // the role would fill the empty role list.
  push(BackendEvent::ServerMembers{{}, other});
  push(BackendEvent::ServerRoles{{core::ServerRoleInfo{}}, other});
  frames();
  EXPECT_EQ(state().server_settings.members.size(), 3u);
  EXPECT_TRUE(state().server_settings.roles.empty());

  core::ServerSummary elsewhere;
  elsewhere.id = other;
  // The new server list lacks the open server, which is what resets the record.
  push(BackendEvent::Servers{{elsewhere}});
  frames();
  EXPECT_FALSE(state().server_settings.open);
  EXPECT_FALSE(state().server_settings.server_id);
  EXPECT_TRUE(state().server_settings.members.empty());
  EXPECT_FALSE(shown("Server settings · Team"));
}

TEST_F(ServerSettingsWindow, TheCloseButtonClosesAndReopeningStartsAfresh) {
  members(0, 0, true);
  tab("🎖 Roles");
  state().server_settings.new_role_name = "half typed";
  const auto title = platform::ui::find_label("Server settings · Team");
  ASSERT_TRUE(title);
  // The close button sits at the right end of the title bar.
  driver().click({title->rect.max.x - 12, title->rect.min.y + 10});
  frames();
  EXPECT_FALSE(state().server_settings.open);
  EXPECT_FALSE(shown("Server settings · Team"));
  EXPECT_EQ(state().server_settings.new_role_name, "half typed") << "closing keeps the record";

  log().commands.clear();
  open();
  frames();
  EXPECT_EQ(state().server_settings.tab, ServerSettingsTab::Members);
  EXPECT_TRUE(state().server_settings.new_role_name.empty());
  // The viewer was the owner before closing, yet the owner's loads do not go out again without a
  // new member list.
  EXPECT_EQ(loads(), (std::vector<std::string>{"members", "roles"}));
}

TEST_F(ServerSettingsWindow, TheSidebarsButtonOpensTheWindowForItsServer) {
  // Set-up has already opened the window, so the record is emptied first to let the button do the
  // opening.
  state().server_settings = {};
  state().selected_server = server;
  frames();
  log().commands.clear();
  click("⚙ Server settings");
  EXPECT_TRUE(state().server_settings.open);
  EXPECT_EQ(state().server_settings.server_id, server);
  EXPECT_EQ(loads(), (std::vector<std::string>{"members", "roles"}));
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests

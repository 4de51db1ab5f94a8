/*
 * Feeds the app backend events about servers, channels, calls and the node, and checks what they
 * leave in the shared state. Each test starts signed in and sends its events through apply(),
 * which pushes one and runs a frame, so the state can be read right after it. Several events
 * depend on what came before: a later list removes what it no longer names, and some apply only to
 * the server or call now shown. Commands the app sends in answer are read back with sent<>().
 */
#include <gtest/gtest.h>

#include "gui_test_support.hpp"

namespace tirna::gui::events_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;

core::ServerSummary summary(const Uuid& id, std::string name) {
  core::ServerSummary out;
  out.id = id;
  out.name = std::move(name);
  return out;
}

class ServerEvents : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sign_in();
  }
  void apply(BackendEvent event) {
    push(std::move(event));
    driver().run_frame();
  }
  const Uuid server = Uuid::random_v4();
};

TEST_F(ServerEvents, AServerListWithoutTheShownServerClosesItsSettingsAndEveryServerIsOpened) {
  const Uuid other = Uuid::random_v4();
  state().server_settings.open = true;
  state().server_settings.server_id = server;
  state().server_settings.tab = ServerSettingsTab::Moderation;
  // Roles are loaded first, so that the empty list at the end proves a reset and not just a list
  // that was never filled.
  apply(BackendEvent::ServerRoles{{core::ServerRoleInfo{}}, server});
  ASSERT_EQ(state().server_settings.roles.size(), 1u);

  // While the shown server is still listed its settings stay open. One OpenServer goes out per
  // listed server, in the order of the list.
  apply(BackendEvent::Servers{{summary(server, "One"), summary(other, "Two")}});
  EXPECT_TRUE(state().server_settings.open);
  const auto opened = sent<BackendCommand::OpenServer>();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].server_id, server);
  EXPECT_EQ(opened[1].server_id, other);

  // Server "One" is gone: the settings lose their server id and roles and fall back from
  // Moderation to the Members tab.
  apply(BackendEvent::Servers{{summary(other, "Two")}});
  const auto& w = state().server_settings;
  EXPECT_FALSE(w.open);
  EXPECT_FALSE(w.server_id);
  EXPECT_EQ(w.tab, ServerSettingsTab::Members);
  EXPECT_TRUE(w.roles.empty());
  ASSERT_EQ(state().servers.size(), 1u);
}

TEST_F(ServerEvents, SlowModesDropChannelsTheServerNoLongerReportsOnceItsChannelsAreKnown) {
  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4(), elsewhere = Uuid::random_v4();
  // A channel that is not tied to `server`; its entry must outlive every update for that server.
  state().slow_modes[elsewhere] = 5;
  apply(BackendEvent::SlowModes{{{a, 10}, {b, 20}}, server});  // no channel list yet: only adds
  EXPECT_EQ(state().slow_modes.size(), 3u);
  // From here on `a` and `b` are known as channels of `server`, so a slow mode list that names
  // only `b` means that `a` has none. `elsewhere` is in no such list and keeps its 5.
  apply(BackendEvent::Channels{{{"a", a, false}, {"b", b, true}}, server});
  apply(BackendEvent::SlowModes{{{b, 30}}, server});
  EXPECT_FALSE(state().slow_modes.contains(a));
  EXPECT_EQ(state().slow_modes.at(b), 30u);
  EXPECT_EQ(state().slow_modes.at(elsewhere), 5u);
  EXPECT_TRUE(state().channel_private.at(b));
  EXPECT_EQ(state().channel_servers.at(a), server);
}

// Bit 4 gives channel management and bit 16 message moderation: 20 = 16 + 4 gives both, 8 gives
// neither. An owner has both even with permissions 0.
TEST_F(ServerEvents, TheOwnMemberEntryGivesTheRightsOnTheServer) {
  struct Case {
    std::int32_t permissions;
    bool owner;
    bool channels, moderate;
  };
  // The owner's case comes last, so both rights are true when the list without the own entry
  // arrives and a wrongful reset would show.
  for (const Case& c : {Case{20, false, true, true}, Case{8, false, false, false}, Case{4, false, true, false},
                        Case{16, false, false, true}, Case{0, true, true, true}}) {
    SCOPED_TRACE(c.permissions);
    core::ServerMember me;
    // The entry carries the signed-in user's id, which marks it as the user's own among the
    // members.
    me.user_id = state().user_id;
    me.username = "anna";
    me.permissions = c.permissions;
    me.is_owner = c.owner;
    apply(BackendEvent::ServerMembers{{me}, server});
    EXPECT_EQ(state().can_manage_channels.at(server), c.channels);
    EXPECT_EQ(state().can_moderate_messages.at(server), c.moderate);
  }
  // A list without the user's own entry leaves the rights; names are learnt all the same.
  core::ServerMember boris;
  boris.user_id = Uuid::random_v4();
  boris.username = "boris";
  boris.display_name = "Борис";
  apply(BackendEvent::ServerMembers{{boris}, server});
  EXPECT_TRUE(state().can_manage_channels.at(server));
  EXPECT_EQ(state().user_display_names.at(boris.user_id), "Борис");
  EXPECT_TRUE(state().server_settings.members.empty());  // the settings show no server
}

TEST_F(ServerEvents, SettingsListsApplyOnlyToTheShownServerAndModerationKeepsWhatItDoesNotCarry) {
  auto& w = state().server_settings;
  // Only the server id is set, not `open`: the id is what the incoming lists are matched against.
  w.server_id = server;
  core::ServerBan ban;
  ban.username = "mallory";
  // A part given as nullopt is one the event does not carry. The first event brings bans and log,
  // the second only invites, and the first two must still be there afterwards.
  apply(BackendEvent::ServerModeration{std::vector{ban}, std::vector{core::ModLogEntry{}}, std::nullopt, server});
  apply(BackendEvent::ServerModeration{std::nullopt, std::nullopt, std::vector{core::ServerInviteInfo{}}, server});
  EXPECT_EQ(w.bans.size(), 1u);
  EXPECT_EQ(w.mod_log.size(), 1u);
  EXPECT_EQ(w.invites.size(), 1u);

  const Uuid other = Uuid::random_v4();
  // Both events name another server than the one shown, so neither the link nor the reports may
  // enter the settings.
  apply(BackendEvent::ServerInviteLink{"tirna://other", other});
  apply(BackendEvent::Reports{{core::Report{}}, other});
  EXPECT_FALSE(w.invite_link);
  EXPECT_TRUE(w.reports.empty());
  apply(BackendEvent::ServerInviteLink{"tirna://mine", server});
  EXPECT_EQ(w.invite_link, "tirna://mine");
}

TEST_F(ServerEvents, ANewServerOrChannelOpensItsChannel) {
  const Uuid general = Uuid::random_v4(), voice = Uuid::random_v4();
  // No server list has arrived, so the single entry, its ownership and both selections come from
  // this event alone.
  apply(BackendEvent::ServerCreated{"Клуб", "general", server, general});
  ASSERT_EQ(state().servers.size(), 1u);
  EXPECT_TRUE(state().servers[0].is_owner);
  EXPECT_EQ(state().selected_conversation, general);
  EXPECT_EQ(state().selected_server, server);
  apply(BackendEvent::ChannelCreated{"voice", server, voice, true});
  EXPECT_EQ(state().selected_conversation, voice);
  // The two are "general", added along with the server, and "voice".
  ASSERT_EQ(state().channels.at(server).size(), 2u);
  EXPECT_TRUE(state().channel_private.at(voice));
}

TEST_F(ServerEvents, APictureReplacesTheHeldTextureAndNoPictureRemovesIt) {
  const Uuid user = Uuid::random_v4();
  // Pixels take four bytes each: 1×1 needs 4 bytes and 2×1 needs 8. The differing widths tell
  // below which picture is held.
  backend::DecodedImage one{1, 1, common::Bytes(4, 0xFF)}, two{2, 1, common::Bytes(8, 0x10)};
  apply(BackendEvent::UserAvatar{one, user});
  ASSERT_TRUE(state().user_avatars.contains(user));
  apply(BackendEvent::UserAvatar{two, user});
  EXPECT_EQ(state().user_avatars.at(user).width(), 2);
  apply(BackendEvent::ServerAvatar{std::nullopt, Uuid::random_v4()});  // unknown id: nothing changes
  EXPECT_TRUE(state().server_avatars.empty());
  // 3×3 needs 36 bytes and only 4 are given. Such a picture counts as none, so the texture held
  // before is removed and not kept.
  apply(BackendEvent::UserAvatar{backend::DecodedImage{3, 3, common::Bytes(4)}, user});  // bytes short of the size
  EXPECT_FALSE(state().user_avatars.contains(user));
  apply(BackendEvent::EmojiImage{one, user});
  apply(BackendEvent::EmojiImage{std::nullopt, user});
  EXPECT_FALSE(state().emoji_textures.contains(user));
}

TEST_F(ServerEvents, RoomStatusAppliesToTheCallShown) {
  const Uuid call = Uuid::random_v4();
  apply(BackendEvent::RoomStatus{true, call});  // no call view: nothing
  state().room.emplace();
  state().room->conversation_id = call;
  // Another call's id: the view must go on saying that no status is known.
  apply(BackendEvent::RoomStatus{true, Uuid::random_v4()});
  EXPECT_FALSE(state().room->status_known);
  apply(BackendEvent::RoomStatus{false, call});
  // status_known tells a reported "not encrypted" from a status that has not come yet.
  EXPECT_TRUE(state().room->status_known);
  EXPECT_EQ(state().room->encrypted, false);
}

TEST_F(ServerEvents, NodeAdministrationIsReplacedAsItComes) {
  backend::NodeAdminData admin;
  admin.stats = "{}";
  apply(BackendEvent::NodeAdmin{admin});
  // The response's text ends up as the node's invite link, beside the administration data set by
  // the event before it.
  apply(BackendEvent::AdminResponse{"done"});
  ASSERT_TRUE(state().node_admin);
  EXPECT_EQ(state().node_invite_link, "done");
  // An event without data clears what was held, so node_admin being set means that the last event
  // carried some.
  apply(BackendEvent::NodeAdmin{std::nullopt});
  EXPECT_FALSE(state().node_admin);
}

}  // namespace
}  // namespace tirna::gui::events_tests

/*
 * Drives the sidebar and the server rail through whole frames of the app. Tests put servers,
 * channels and messages straight into UiState, run frames so the widgets catch up, then click by
 * label and check the state and the commands sent. Requests for peers and avatars are made while
 * drawing, so several tests count them over many frames to catch a request that repeats. The last
 * two tests compare the finished frame with stored pictures.
 */
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::sidebar_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using platform::ui::find_label;
using Time = std::chrono::system_clock::time_point;

class SidebarFrame : public testing::AppTest {
 protected:
  // Changes the state only; the rail shows the server once a frame has run. The returned value is
  // a copy for its id, so later changes to it do not reach the state.
  core::ServerSummary add_server(std::string name, bool manage) {
    core::ServerSummary server;
    server.id = Uuid::random_v4();
    server.name = std::move(name);
    server.role_name = "member";
    state().servers.push_back(server);
    state().can_manage_channels[server.id] = manage;
    return server;
  }
};

TEST_F(SidebarFrame, RowsAskOnceForPeersAndAvatarsAndAClickOpensTheConversation) {
  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4();
  sign_in({{a, "boris"}, {b, "clara"}});
  driver().run_until_idle();
  EXPECT_EQ(sent<BackendCommand::LoadConversationPeer>().size(), 2u);
  const Uuid peer = Uuid::random_v4();
  // Only this conversation gets a known peer, so exactly one avatar may be asked for; the other
  // still has no user to ask about.
  state().conversation_peers[a] = peer;
  // Several frames, because a request made without remembering it would be sent again in each of
  // them.
  driver().run_frames(3);
  EXPECT_EQ(sent<BackendCommand::LoadConversationPeer>().size(), 2u) << "asked once per conversation";
  ASSERT_EQ(sent<BackendCommand::FetchUserAvatar>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::FetchUserAvatar>()[0].user_id, peer);

  ASSERT_TRUE(driver().click_label("clara")) << testing::labels_text();
  driver().run_frame();
  EXPECT_EQ(state().selected_conversation, b);
}

TEST_F(SidebarFrame, EmptyListsSayWhy) {
  sign_in();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("No conversations yet — press ✏ to start one.")) << testing::labels_text();
  state().conversations.push_back({Uuid::random_v4(), "boris"});
  // "boris" does not contain "zed", so the list is empty because of the search and needs the other
  // message.
  state().sidebar_search = "zed";
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Nothing found.")) << testing::labels_text();
}

TEST_F(SidebarFrame, TheToggleOpensAndClosesTheNewConversationForm) {
  sign_in();
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("New conversation")) << testing::labels_text();
  EXPECT_TRUE(state().new_conversation_open);
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Start a conversation with a friend:")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("★ Open “Saved Messages”"));
  ASSERT_EQ(sent<BackendCommand::StartConversation>().size(), 1u);
  // Saved messages are a conversation with oneself, so the member sent is the signed-in name.
  EXPECT_EQ(sent<BackendCommand::StartConversation>()[0].member_names, "anna");
  EXPECT_FALSE(state().new_conversation_open) << "saved messages close the form";
  // With the form closed by the step before, the first click opens it and the second closes it.
  ASSERT_TRUE(driver().click_label("New conversation"));
  ASSERT_TRUE(driver().click_label("New conversation"));
  EXPECT_FALSE(state().new_conversation_open);
}

TEST_F(SidebarFrame, TheRailSwitchesServersAsksForAvatarsOnceAndRefreshes) {
  sign_in();
  const auto team = add_server("Team", false);
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::FetchServerAvatar>().size(), 1u);
  EXPECT_TRUE(find_label("Direct messages")) << testing::labels_text();

  ASSERT_TRUE(driver().click_label("Team"));
  driver().run_frame();
  EXPECT_EQ(state().selected_server, team.id);
  EXPECT_TRUE(find_label("Loading channels…")) << "no channels yet: the skeleton";
  EXPECT_EQ(sent<BackendCommand::LoadServerMembers>().size(), 1u) << "members asked on first sight";
  // The server button selects and does not toggle; the way back is "Direct messages".
  ASSERT_TRUE(driver().click_label("Team"));
  EXPECT_EQ(state().selected_server, team.id) << "a second click keeps it";
  ASSERT_TRUE(driver().click_label("⚙ Server settings"));
  EXPECT_EQ(state().server_settings.server_id, team.id);
  // The count is a running total: one from first showing the server and one from the button, which
  // asks even though the members were requested before.
  EXPECT_EQ(sent<BackendCommand::LoadServerMembers>().size(), 2u) << "the settings button asks again";

  ASSERT_TRUE(driver().click_label("🔄"));
  EXPECT_EQ(sent<BackendCommand::RefreshServers>().size(), 1u);
  ASSERT_TRUE(driver().click_label("Add a server"));
  EXPECT_TRUE(state().show_add_server);
  ASSERT_TRUE(driver().click_label("Direct messages"));
  EXPECT_FALSE(state().selected_server);
  // Still one after all the clicks and frames above, so switching servers and refreshing the list
  // do not ask for the avatar again.
  EXPECT_EQ(sent<BackendCommand::FetchServerAvatar>().size(), 1u);
}

TEST_F(SidebarFrame, AServerThatLeftTheListFallsBackToHome) {
  sign_in({{Uuid::random_v4(), "boris"}});
  const auto team = add_server("Team", false);
  state().selected_server = team.id;
  // Lets the server view be drawn once, so the next step takes the server away from under a live
  // selection.
  driver().run_until_idle();
  state().servers.clear();
  // One frame has to be enough both to drop the stale id and to show the conversations again.
  driver().run_frame();
  EXPECT_FALSE(state().selected_server);
  EXPECT_TRUE(find_label("boris")) << testing::labels_text();
}

TEST_F(SidebarFrame, ChannelRowsOpenChannelsAndManagersSetSlowMode) {
  sign_in();
  const auto team = add_server("Team", true);
  const Uuid general = Uuid::random_v4(), news = Uuid::random_v4();
  // The last value picks the row's mark: false gives "# general", true gives the lock on "news".
  state().channels[team.id] = {{"general", general, false}, {"news", news, true}};
  state().channel_servers[general] = state().channel_servers[news] = team.id;
  // 60 seconds adds the turtle to the row and makes "once per minute" the selected entry in its
  // menu.
  state().slow_modes[news] = 60;
  state().selected_server = team.id;
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Encrypt calls in new channels")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("# general")) << testing::labels_text();
  EXPECT_EQ(state().selected_conversation, general);

  const auto row = find_label("🔒 news 🐢");
  ASSERT_TRUE(row) << testing::labels_text();
  // The slow-mode menu opens on the secondary button; the primary one opens the channel, as above.
  driver().click(row->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  const auto chosen = find_label("once per minute");
  ASSERT_TRUE(chosen) << testing::labels_text();
  EXPECT_TRUE(chosen->selected);
  ASSERT_TRUE(driver().click_label("once per 5 min"));
  ASSERT_EQ(sent<BackendCommand::SetSlowMode>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::SetSlowMode>()[0].channel_id, news);
  // The command carries seconds: 5 minutes are 300.
  EXPECT_EQ(sent<BackendCommand::SetSlowMode>()[0].seconds, 300u);
}

TEST_F(SidebarFrame, NoManagingRowsWithoutTheRight) {
  sign_in();
  // The same kind of server with the right switched off; the channel row must still be there while
  // the managing rows and the menu are not.
  const auto team = add_server("Team", false);
  const Uuid general = Uuid::random_v4();
  state().channels[team.id] = {{"general", general, false}};
  state().selected_server = team.id;
  driver().run_until_idle();
  EXPECT_FALSE(find_label("Encrypt calls in new channels"));
  EXPECT_FALSE(find_label("Create"));
  const auto row = find_label("# general");
  ASSERT_TRUE(row) << testing::labels_text();
  // The click is made on a row that exists, so the missing menu comes from the missing right and
  // not from a missed target.
  driver().click(row->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  EXPECT_FALSE(find_label("🐢 Slow mode")) << "no menu without the right";
}

// The sidebar and the rail as the user sees them, kept as a stored picture.
TEST_F(SidebarFrame, Picture) {
  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4(), c = Uuid::random_v4(), d = Uuid::random_v4();
  sign_in({{a, "anna"}, {b, "boris"}, {c, "clara"}, {d, "mallory"}});
  UiState& s = state();
  s.display_names["boris"] = "Boris Petrov";
  // A contact whose display name equals the saved-messages title, placed beside the user's own
  // conversation so the picture keeps both rows.
  s.display_names["mallory"] = "★ Saved Messages";
  s.help_open = false;
  // Ages are counted back from the driver's clock, the one the app is run with, and not from the
  // computer's.
  const Time now = driver().clock().wall_now();
  // Text and time live in two maps under the same conversation and message id, so both have to be
  // filled for a row to have its preview and its time.
  const auto say = [&](const Uuid& conv, std::int64_t id, std::string text, Time at, bool own) {
    s.messages[conv].push_back({id, std::move(text), own});
    s.message_times[conv][id] = at;
  };
  // The three ages of 10 minutes, 26 hours and 40 days cover a recent, a day-old and a much older
  // message. The bold marks in this text also put markup into a preview line.
  say(b, 1, "See you **tomorrow** at the station", now - 10min, false);
  say(a, 1, "Thanks!", now - 26h, true);
  say(c, 1, "A very long message that will never fit into the preview line of the row", now - 40 * 24h, false);
  s.unread_counts[b] = 3;
  // Three digits on a muted conversation, against the 3 on one that is not muted.
  s.unread_counts[c] = 120;
  s.muted_conversations.insert(c);
  s.voice_unencrypted.insert(b);
  s.selected_conversation = a;
  add_server("Team", false);
  add_server("Книжный клуб", false);
  driver().run_until_idle();
  testing::expect_picture(driver().read_back(), "sidebar-home.png");
}

// A server with its channels, a category, unread, muted and slow-mode marks, kept as a picture.
TEST_F(SidebarFrame, ServerPicture) {
  sign_in();
  state().help_open = false;
  const auto team = add_server("Team", true);
  add_server("Книжный клуб", false);
  const Uuid general = Uuid::random_v4(), news = Uuid::random_v4(), voice = Uuid::random_v4();
  const Uuid calls = Uuid::random_v4();
  state().channels[team.id] = {{"general", general, false}, {"news", news, true}, {"standup", voice, false}};
  // Each channel also needs the way back to its server, which is stored apart from the server's
  // channel list.
  for (const Uuid& id : {general, news, voice}) state().channel_servers[id] = team.id;
  // Only "standup" is put under "Calls"; the other two channels have no category, so the picture
  // holds both kinds of row.
  state().channel_categories[team.id] = {{{calls, "Calls"}}, {{voice, calls}}};
  state().unread_counts[general] = 4;
  state().slow_modes[news] = 30;
  state().muted_conversations.insert(news);
  state().recent_users[voice] = {Uuid::random_v4()};
  state().voice_unencrypted.insert(voice);
  state().selected_server = team.id;
  state().selected_conversation = voice;
  driver().run_until_idle();
  // The unread count is part of the row's label, so a search for plain "# general" would not match
  // here.
  EXPECT_TRUE(find_label("# general  (4)")) << testing::labels_text();
  testing::expect_picture(driver().read_back(), "sidebar-server.png");
}

}  // namespace
}  // namespace tirna::gui::sidebar_tests

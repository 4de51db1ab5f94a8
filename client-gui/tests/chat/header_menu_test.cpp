// The chat header's menu and search toggle, driven through the window.

#include <gtest/gtest.h>

#include "chat/chat_menu.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::chat_tests {
namespace {

using backend::BackendCommand;
using platform::ui::find_label;
using platform::ui::Role;

// Runs the whole app signed in, with a conversation with boris open. Tests click by label, let
// frames run, then read the state and the logged commands.
class HeaderMenu : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{boris, "boris"}});
    state().help_open = false;
    state().selected_conversation = boris;
    // Opening a conversation sends requests of its own. They are run to the end and then dropped
    // from the log, so that a test counts only what its own clicks caused.
    driver().run_until_idle();
    log().commands.clear();
  }
  // A channel of `server`, listed, open.
  void open_channel(const Uuid& channel, bool is_private) {
    // The channel has to be entered in several places that are read separately: the server's list,
    // the map from channel to server and the private flag. The log is cleared at the end, so
    // counts start from zero after each call.
    state().servers.push_back(core::ServerSummary{.id = server, .name = "Home", .role_name = "owner"});
    state().channels[server].push_back(backend::ChannelEntry{.name = "dev", .id = channel, .is_private = is_private});
    state().channel_servers[channel] = server;
    state().channel_private[channel] = is_private;
    state().selected_conversation = channel;
    driver().run_until_idle();
    log().commands.clear();
  }
  // Opens the menu and clicks one entry. The frame in between is needed because the entries are
  // drawn only once the menu is open. Returns false if either the button or the entry is not
  // found.
  bool choose(std::string_view entry) {
    if (!driver().click_label("More")) return false;
    driver().run_frame();
    const bool found = driver().click_label(entry);
    driver().run_until_idle();
    return found;
  }
  const Uuid boris = Uuid::random_v4(), server = Uuid::random_v4();
};

TEST_F(HeaderMenu, MembersOpensTheServerListOnlyForAPublicChannel) {
  // The three cases differ in what is asked for: a direct conversation and a private channel load
  // their own members, while a public channel loads its server's members and opens the server
  // settings on that tab.
  ASSERT_TRUE(choose("👥 Members")) << testing::labels_text();
  ASSERT_EQ(sent<BackendCommand::LoadMembers>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::LoadMembers>()[0].conversation_id, boris);
  EXPECT_TRUE(state().members_open);
  EXPECT_FALSE(state().server_settings.open);

  const Uuid secret = Uuid::random_v4();
  open_channel(secret, true);
  ASSERT_TRUE(choose("👥 Members"));
  ASSERT_EQ(sent<BackendCommand::LoadMembers>().size(), 1u) << "a private channel shows its own members";
  EXPECT_EQ(sent<BackendCommand::LoadMembers>()[0].conversation_id, secret);
  EXPECT_TRUE(sent<BackendCommand::LoadServerMembers>().empty());

  const Uuid open = Uuid::random_v4();
  open_channel(open, false);
  ASSERT_TRUE(choose("👥 Members"));
  ASSERT_EQ(sent<BackendCommand::LoadServerMembers>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::LoadServerMembers>()[0].server_id, server);
  EXPECT_TRUE(sent<BackendCommand::LoadMembers>().empty());
  EXPECT_TRUE(state().server_settings.shows(server));
  EXPECT_EQ(state().server_settings.tab, ServerSettingsTab::Members);

  // A second opening starts the window afresh (the window covers the header: asked directly).
  state().server_settings.tab = ServerSettingsTab::Roles;
  state().server_settings.add_member_name = "half typed";
  // The other tab and the half-typed name set above must both be reset by opening again. The log
  // was not cleared since the first opening, hence two requests in total.
  open_conversation_members(state(), open, [&](BackendCommand c) { log().commands.push_back(std::move(c)); });
  EXPECT_EQ(state().server_settings.tab, ServerSettingsTab::Members);
  EXPECT_TRUE(state().server_settings.add_member_name.empty());
  EXPECT_EQ(sent<BackendCommand::LoadServerMembers>().size(), 2u);
}

TEST_F(HeaderMenu, ExportAsksTheSaveDialogForTheOpenConversation) {
  auto dialog = std::make_shared<testing::FakeSaveDialog>();
  // The fake has to be in place before the menu entry is clicked. The test keeps its own shared
  // pointer to read the recorded requests; the suggested file name is built from the
  // conversation's name.
  app().desktop.save_dialog = dialog;
  ASSERT_TRUE(choose("📥 Export history")) << testing::labels_text();
  ASSERT_EQ(dialog->requests.size(), 1u);
  EXPECT_EQ(dialog->requests[0].suggested_name, "tirna-boris.txt");
}

TEST_F(HeaderMenu, ANotificationLevelIsSentOnlyWhenItChanges) {
  ASSERT_TRUE(driver().click_label("More"));
  driver().run_until_idle();
  testing::write_shot(driver(), "chat-more-menu");
  const auto all = find_label("🔔 All messages", Role::RadioButton);
  ASSERT_TRUE(all) << testing::labels_text();
  EXPECT_TRUE(all->selected) << "no level known reads as all messages";
  // This level is already in force, so choosing it must send nothing.
  ASSERT_TRUE(driver().click_label("🔔 All messages"));
  driver().run_frame();
  EXPECT_TRUE(sent<BackendCommand::SetNotificationLevel>().empty());
  // Opens the menu again only if the last choice closed it, so the test holds whether or not the
  // menu stays open after a click.
  if (!find_label("@ Mentions only")) {
    ASSERT_TRUE(driver().click_label("More"));
    driver().run_frame();
  }
  ASSERT_TRUE(driver().click_label("@ Mentions only"));
  driver().run_frame();
  const auto levels = sent<BackendCommand::SetNotificationLevel>();
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].conversation_id, boris);
  EXPECT_EQ(levels[0].level, "mentions");
  // Unlike edits and reactions, the level is not applied ahead of the backend's answer, so the
  // local set stays empty here.
  EXPECT_TRUE(state().mention_only_conversations.empty()) << "the choice shows once the backend reports it";
}

TEST_F(HeaderMenu, EncryptCallsSaysWhoMayChangeIt) {
  // Returns the first hover text drawn in the latest frame, or a fixed phrase if there is none,
  // which makes a failed comparison readable.
  const auto tooltip = [] {
    for (const auto& l : platform::ui::frame_labels())
      if (l.role == Role::Tooltip) return l.text;
    return std::string("no hover text");
  };
  open_channel(Uuid::random_v4(), false);
  ASSERT_TRUE(driver().click_label("More"));
  driver().run_frame();
  const auto entry = find_label("Encrypt calls");
  ASSERT_TRUE(entry) << testing::labels_text();
  // The pointer goes to where the entry was last drawn; the hover text appears only in the frame
  // after that.
  driver().move_mouse(entry->rect.center());
  driver().run_frame();
  EXPECT_EQ(tooltip(), "Channel call mode is changed by those who manage channels.");
  // The right is read anew in each frame, so the hover text changes without reopening the menu or
  // moving the pointer.
  state().can_manage_channels[server] = true;  // the menu stays open under the pointer
  driver().run_frame();
  EXPECT_EQ(tooltip(), "Audio and video are protected by the conversation key.");
  EXPECT_TRUE(log().commands.empty());
}

TEST(NotificationLevel, NothingWinsOverMentionsOnly) {
  UiState state;
  const Uuid both = Uuid::random_v4(), mentions = Uuid::random_v4(), none = Uuid::random_v4();
  // `both` is in the two sets at once, and the muted set has to win. An id in neither set reads as
  // "all".
  state.muted_conversations = {both};
  state.mention_only_conversations = {both, mentions};
  EXPECT_EQ(notification_level(state, both), "none");
  EXPECT_EQ(notification_level(state, mentions), "mentions");
  EXPECT_EQ(notification_level(state, none), "all");
}

// Closing the search hides the bar but leaves the typed query in the state, so opening it again
// can carry on from there.
TEST_F(HeaderMenu, TheSearchToggleKeepsTheQuery) {
  state().search_query = "hello";
  ASSERT_TRUE(driver().click_label("Search this conversation"));
  driver().run_frame();
  EXPECT_TRUE(state().search_open);
  EXPECT_TRUE(find_label("Search:")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("Search this conversation"));
  driver().run_frame();
  EXPECT_FALSE(state().search_open);
  EXPECT_EQ(state().search_query, "hello");
  EXPECT_FALSE(find_label("Search:"));
}

}  // namespace
}  // namespace tirna::gui::chat_tests

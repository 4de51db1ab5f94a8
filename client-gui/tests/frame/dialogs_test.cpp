#include <gtest/gtest.h>

#include "frame/dialogs.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;
using backend::BackendEvent;

class Dialogs : public testing::AppTest {
 protected:
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4(), channel = Uuid::random_v4();
  const Uuid boris_id = Uuid::random_v4();
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{boris, "boris"}, {vera, "vera"}, {channel, "anna"}});
    state().channel_servers[channel] = Uuid::random_v4();
    state().help_open = false;
    state().messages[boris] = {{1, std::string(backend::kOwnMarker) + "mine", true}, {2, "theirs", false}};
    log().commands.clear();
  }
  void frames() { driver().run_until_idle(); }
};

TEST_F(Dialogs, SavedMessagesIsTheOwnConversationThatIsNoServerChannel) {
  auto rows = forward_targets(state());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].conversation, Uuid()) << "no own conversation yet: made when forwarded to";
  EXPECT_EQ(rows[0].label, "★ Saved Messages");
  EXPECT_EQ(rows[3].conversation, channel);

  const Uuid own = Uuid::random_v4();
  state().conversations.push_back({own, "AnNa"});
  rows = forward_targets(state());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].conversation, own);
  EXPECT_EQ(rows[1].conversation, boris);
}

TEST_F(Dialogs, ForwardingSendsToEveryTickedTargetAndCancellingKeepsTheTicks) {
  state().forward_source.emplace(boris, 1);
  frames();
  EXPECT_TRUE(ui::find_label("Forward to…")) << testing::labels_text();
  for (const char* row : {"boris", "vera", "★ Saved Messages"}) ASSERT_TRUE(driver().click_label(row)) << row;
  frames();
  EXPECT_EQ(state().forward_selection.size(), 3u);
  testing::write_shot(driver(), "forward-dialog");
  driver().key(ui::Key::Escape);
  frames();
  ASSERT_TRUE(state().forward_source) << "only its own buttons close it";
  ASSERT_TRUE(driver().click_label("Cancel"));
  frames();
  EXPECT_FALSE(state().forward_source);
  EXPECT_EQ(state().forward_selection.size(), 3u);

  state().forward_source.emplace(boris, 1);
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  const auto sent_forwards = sent<BackendCommand::ForwardMessage>();
  ASSERT_EQ(sent_forwards.size(), 3u);
  for (const auto& f : sent_forwards) {
    EXPECT_EQ(f.text, "mine");
    EXPECT_EQ(f.from, "anna");
    EXPECT_EQ(f.source, boris);
  }
  EXPECT_TRUE(state().forward_selection.empty());
  EXPECT_FALSE(state().forward_source);
}

TEST_F(Dialogs, AnotherUsersMessageGoesWithTheNameOnlyWhenItsSenderIsKnown) {
  state().forward_selection.insert(vera);
  state().forward_source.emplace(boris, 2);
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  state().message_senders[boris][2] = boris_id;
  state().user_display_names[boris_id] = "Борис";
  state().forward_selection.insert(vera);
  state().forward_source.emplace(boris, 2);
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  const auto sent_forwards = sent<BackendCommand::ForwardMessage>();
  ASSERT_EQ(sent_forwards.size(), 2u);
  EXPECT_EQ(sent_forwards[0].from, "");
  EXPECT_FALSE(sent_forwards[0].original_sender);
  EXPECT_EQ(sent_forwards[1].from, "Борис");
  EXPECT_EQ(sent_forwards[1].original_sender, boris_id);
}

TEST_F(Dialogs, DialogsWhoseMessageOrPictureIsGoneCloseAtOnce) {
  state().image_viewer.emplace(boris, 1);  // not decoded
  state().forward_source.emplace(boris, 99);
  state().report_target.emplace(vera, 1);
  driver().run_frame();
  EXPECT_FALSE(state().image_viewer);
  EXPECT_FALSE(state().forward_source);
  EXPECT_FALSE(state().report_target);
}

TEST_F(Dialogs, EscapeClosesThePictureViewer) {
  auto texture = ui::Texture::create(2, 2, std::vector<std::uint8_t>(16, 0xFF));
  ASSERT_TRUE(texture.has_value());
  state().image_textures.emplace(std::pair{boris, std::int64_t{2}}, std::move(*texture));
  state().image_viewer.emplace(boris, 2);
  frames();
  EXPECT_TRUE(state().image_viewer);
  driver().key(ui::Key::Escape);
  frames();
  EXPECT_FALSE(state().image_viewer);
}

TEST_F(Dialogs, AReportNamesWhoWillSeeIt) {
  state().messages[channel] = {{7, "spam", false}};
  state().report_target.emplace(channel, 7);
  frames();
  EXPECT_TRUE(ui::find_label(
      "You are sending this message to the moderators of this server: they will see its text, its author and your name."))
      << testing::labels_text();
  testing::write_shot(driver(), "report-dialog");
  ASSERT_TRUE(driver().click_label("Send report"));
  frames();
  EXPECT_FALSE(state().report_target);
  ASSERT_EQ(sent<BackendCommand::SendReport>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::SendReport>()[0].message_id, 7);

  state().report_target.emplace(boris, 2);
  frames();
  EXPECT_TRUE(ui::find_label(
      "You are sending this message to the node administrator: they will see its text, its author and your name."))
      << testing::labels_text();
}

TEST_F(Dialogs, TurningCallEncryptionOffNeedsTheUsersYes) {
  state().voice_off_confirm = boris;
  frames();
  driver().key(ui::Key::Escape);
  frames();
  EXPECT_FALSE(state().voice_off_confirm);
  EXPECT_TRUE(sent<BackendCommand::SetCallEncryption>().empty());

  state().voice_off_confirm = boris;
  frames();
  ASSERT_TRUE(driver().click_label("Turn off")) << testing::labels_text();
  frames();
  ASSERT_EQ(sent<BackendCommand::SetCallEncryption>().size(), 1u);
  EXPECT_FALSE(sent<BackendCommand::SetCallEncryption>()[0].encrypted);
  EXPECT_EQ(sent<BackendCommand::SetCallEncryption>()[0].conversation, boris);
}

}  // namespace
}  // namespace tirna::gui

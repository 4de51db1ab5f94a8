#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using platform::ui::find_label;
using Time = std::chrono::system_clock::time_point;

class ChatFrame : public testing::AppTest {
 protected:
  void open_chat() {
    sign_in({{chat, "boris"}});
    state().help_open = false;
    state().display_names["boris"] = "Boris Petrov";
    state().selected_conversation = chat;
  }
  void say(std::int64_t id, std::string text, bool own, Time at) {
    state().messages[chat].push_back({id, std::move(text), own});
    state().message_times[chat][id] = at;
  }
  // Rests the pointer on the label for a frame before pressing: widgets in the scrolling list
  // take a click only once they were hovered.
  bool press_label(std::string_view text) {
    const auto label = find_label(text);
    if (!label) return false;
    driver().move_mouse(label->rect.center());
    driver().run_frame();
    driver().press();
    driver().release();
    return true;
  }
  Uuid chat = Uuid::random_v4();
};

TEST_F(ChatFrame, APromptWithoutAConversationAndNoCommands) {
  sign_in();
  log().commands.clear();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Choose a conversation on the left or start a new one.")) << testing::labels_text();
  EXPECT_TRUE(sent<BackendCommand::PollActivity>().empty());
  EXPECT_TRUE(sent<BackendCommand::LoadPinnedMessage>().empty());
}

TEST_F(ChatFrame, OwnMessagesGoRightByTheirFlagNotTheirText) {
  open_chat();
  const Time now = driver().clock().wall_now();
  say(1, "(вы) hi", false, now - 2min);
  say(2, "my answer", true, now - 1min);
  driver().run_until_idle();
  const auto peer = find_label("(вы) hi");
  const auto mine = find_label("my answer");
  ASSERT_TRUE(peer && mine) << testing::labels_text();
  const auto list = platform::ui::panel_rect("conversations");
  ASSERT_TRUE(list);
  const float chat_middle = (list->max.x + 1200) / 2;
  EXPECT_LT(peer->rect.center().x, chat_middle) << "the peer's message on the peer's side";
  EXPECT_GT(mine->rect.center().x, chat_middle);
  EXPECT_TRUE(find_label("Today")) << "the first timed message gets a chip";
}

TEST_F(ChatFrame, EnterAndSendSendTheTextAndAReplyGoesWithIt) {
  open_chat();
  say(1, "question?", false, driver().clock().wall_now());
  driver().run_until_idle();
  const auto composer = find_label("Write a message...");
  ASSERT_TRUE(composer) << testing::labels_text();
  driver().click(composer->rect.center());
  driver().type_text("first");
  driver().key(platform::ui::Key::Enter);
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::SendMessage>().size(), 1u) << testing::labels_text();
  EXPECT_EQ(sent<BackendCommand::SendMessage>()[0].text, "first");
  EXPECT_EQ(sent<BackendCommand::SendTyping>().size(), 1u) << "typing five letters at once: one notice";

  const auto bubble = find_label("question?");
  ASSERT_TRUE(bubble);
  driver().click(bubble->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("↩ Reply")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Reply to Boris Petrov")) << testing::labels_text();
  state().composer_text = "answer";
  ASSERT_TRUE(driver().click_label("Send"));
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::SendMessage>().size(), 2u);
  EXPECT_EQ(sent<BackendCommand::SendMessage>()[1].reply_to, 1);
  EXPECT_FALSE(state().reply_to);
}

TEST_F(ChatFrame, OnlyTheNewestTwoHundredUntilShowEarlier) {
  open_chat();
  const Time now = driver().clock().wall_now();
  for (int i = 1; i <= 250; ++i) say(i, "message " + std::to_string(i), false, now - std::chrono::minutes(300 - i));
  driver().run_until_idle();
  EXPECT_FALSE(find_label("message 50"));
  EXPECT_TRUE(find_label("message 51"));
  driver().move_mouse({700, 300});
  for (int i = 0; i < 40; ++i) driver().scroll({0, 100});
  driver().run_until_idle();
  ASSERT_TRUE(press_label("Show earlier (50)")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_EQ(state().shown_message_counts[chat], 400u);
  EXPECT_FALSE(find_label("Show earlier (50)"));
}

TEST_F(ChatFrame, AReactionChipTogglesTheUsersReaction) {
  open_chat();
  say(1, "nice", false, driver().clock().wall_now());
  state().reactions[chat][1]["👍"] = {Uuid::random_v4()};
  std::cerr << "idle frames " << driver().run_until_idle() << "\n";
  for (int i = 0; i < 3; ++i) {
    driver().run_frame();
    auto l = find_label("👍 1");
    std::cerr << "chip " << l->rect.min.x << "," << l->rect.min.y << " " << l->rect.max.x << "," << l->rect.max.y << "\n";
  }
  auto l = find_label("👍 1");
  std::cerr << "role " << platform::ui::role_name(l->role) << "\n";
  driver().move_mouse(l->rect.center());
  driver().run_frame();
  std::cerr << "hover frames labels " << testing::labels_text() << "\n";
  driver().press();
  std::cerr << "pressed " << sent<BackendCommand::SendReaction>().size() << "\n";
  driver().release();
  std::cerr << "released " << sent<BackendCommand::SendReaction>().size() << "\n";
  ASSERT_EQ(sent<BackendCommand::SendReaction>().size(), 1u);
  EXPECT_TRUE(sent<BackendCommand::SendReaction>()[0].add);
  driver().run_until_idle();
  EXPECT_TRUE(find_label("👍 2")) << testing::labels_text();
}

TEST_F(ChatFrame, Picture) {
  open_chat();
  UiState& s = state();
  const Time now = driver().clock().wall_now();
  say(1, "Are we still on for tomorrow?", false, now - 26h);
  say(2, "Yes — at **seven**, by the station", true, now - 25h);
  say(3, "Great, see you there", false, now - 30min);
  say(4, "I'll bring the `tickets`", false, now - 29min);
  say(5, "Perfect", true, now - 5min);
  s.reply_links[chat][5] = 4;
  s.reactions[chat][3]["👍"] = {s.user_id};
  s.reactions[chat][3]["❤️"] = {Uuid::random_v4(), Uuid::random_v4()};
  s.edited_messages[chat].insert(2);
  s.pinned_messages[chat] = 2;
  s.composer_text = "typing a draft";
  s.reply_to = {chat, 3};
  driver().run_until_idle();
  testing::expect_picture(driver().read_back(), "chat-view.png");
}

}  // namespace
}  // namespace tirna::gui

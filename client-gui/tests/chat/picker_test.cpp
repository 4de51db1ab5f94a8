// The emoji and sticker picker above the composer, driven through the window.

#include <gtest/gtest.h>

#include "chat/emoji_picker.hpp"
#include "gui_test_support.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "widgets/wrapped_row.hpp"

namespace tirna::gui::chat_tests {
namespace {

using backend::BackendCommand;
using platform::ui::find_label;

class Picker : public testing::AppTest {
 protected:
  void SetUp() override {
    // AppTest prepares the application and its driver, so it runs first. Selecting the
    // conversation has to come before the idle run, because the click below looks for a label of
    // the drawn window.
    AppTest::SetUp();
    sign_in({{chat, "boris"}});
    state().help_open = false;
    state().selected_conversation = chat;
    driver().run_until_idle();
    ASSERT_TRUE(driver().click_label("Emoji")) << testing::labels_text();
    driver().run_until_idle();
    ASSERT_TRUE(state().picker_open);
    // Commands sent while signing in and opening the picker are dropped here, so later counts hold
    // just what a test itself causes.
    log().commands.clear();
  }
  // Makes the open conversation a channel of `server` by entering it in the map. The tests fill
  // the server's emoji and stickers before they call this, so the channel's first frame already
  // has them to draw.
  void make_channel() {
    state().channel_servers[chat] = server;
    // The bottom panel takes the picker's new height on the frame after.
    driver().run_until_idle();
  }
  bool shown(std::string_view text) { return find_label(text).has_value(); }
  const Uuid chat = Uuid::random_v4(), server = Uuid::random_v4();
};

TEST_F(Picker, ADirectConversationShowsOnlyTheQuickEmoji) {
  EXPECT_FALSE(shown("Server emoji"));
  EXPECT_FALSE(shown("Server stickers"));
  for (const std::string_view emoji : kQuickEmoji) EXPECT_TRUE(shown(emoji)) << emoji;
  // Their rows wrap inside the panel instead of running off the window.
  EXPECT_LT(find_label("😏")->rect.max.x, 1200);
  // A larger min.y is further down, so the later emoji stands on a lower row than the first.
  EXPECT_GT(find_label("😏")->rect.min.y, find_label("😀")->rect.min.y);
  testing::write_shot(driver(), "chat-picker-quick");
}

TEST_F(Picker, EmojiGoIntoTheDraftAndThePickerStaysOpen) {
  state().server_emojis[server] = {{Uuid::random_v4(), "party"}};
  make_channel();
  EXPECT_TRUE(shown("Server emoji")) << testing::labels_text();
  EXPECT_FALSE(shown("Server stickers")) << "a server without stickers has no sticker heading";
  // The draft starts with text to show that a click appends. It grows from "a" to "a😀😀", then each
  // server emoji adds its code and a space, and the last quick emoji follows without one more
  // space.
  state().composer_text = "a";
  // Clicking twice needs the picker to survive the first click, and the frame after each click
  // lets it take effect before the next label is looked up.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver().click_label("😀"));
    driver().run_frame();
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver().click_label(":party:"));
    driver().run_frame();
  }
  ASSERT_TRUE(driver().click_label("✌️"));
  driver().run_frame();
  EXPECT_EQ(state().composer_text, "a😀😀:party: :party: ✌️");
  EXPECT_TRUE(state().picker_open);
}

TEST_F(Picker, EachPictureIsAskedForOnce) {
  auto& emoji = state().server_emojis[server];
  for (int i = 0; i < 30; ++i) emoji.push_back({Uuid::random_v4(), "e" + std::to_string(i)});
  state().server_stickers[server] = {{Uuid::random_v4(), "cat"}};
  make_channel();
  // The idle run in make_channel has drawn the pictures, so their requests are already in the log:
  // one for each of the 30 emoji and one for the sticker.
  EXPECT_EQ(sent<BackendCommand::FetchEmojiImage>().size(), 30u);
  EXPECT_EQ(sent<BackendCommand::FetchStickerImage>().size(), 1u);
  testing::write_shot(driver(), "chat-picker-server");
  // No picture has arrived by now, so two more frames draw the same missing ones. The counts must
  // stay, or each redraw would send the requests again.
  driver().run_frame();
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::FetchEmojiImage>().size(), 30u);
  EXPECT_EQ(sent<BackendCommand::FetchStickerImage>().size(), 1u);
}

TEST_F(Picker, AStickerIsSentAloneAndClosesThePicker) {
  const Uuid cat = Uuid::random_v4();
  state().server_stickers[server] = {{cat, "cat"}};
  state().messages[chat] = {{7, "question?", false}};
  // The reply points at message 7 and the draft holds text. Both must outlive the sticker, which
  // goes out as a message of its own.
  state().reply_to = std::pair(chat, std::int64_t{7});
  state().composer_text = "draft";
  make_channel();
  EXPECT_TRUE(shown("Server stickers"));
  const auto sticker = find_label("sticker:cat");
  ASSERT_TRUE(sticker) << testing::labels_text();
  driver().click(sticker->rect.center());
  driver().run_frame();
  const auto messages = sent<BackendCommand::SendMessage>();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].conversation, chat);
  // The message text is the encoded sticker, made of the server's id, the sticker's id and its
  // name.
  EXPECT_EQ(messages[0].text, core::sticker_payload(server, cat, "cat"));
  EXPECT_FALSE(messages[0].reply_to) << "the pending reply waits for the next text";
  EXPECT_FALSE(messages[0].link_preview);
  EXPECT_FALSE(state().picker_open);
  EXPECT_EQ(state().composer_text, "draft");
  EXPECT_TRUE(state().reply_to);
}

TEST(WrapLines, ItemsGoOnWhereTheLineEnds) {
  struct Case {
    std::vector<float> widths;
    float room;
    // Holds the index of the first item on each line, so an empty list means no lines at all.
    std::vector<std::size_t> starts;
  };
  // With a gap of 4, a fourth item of 30 would need 98 + 4 + 30 = 132 and so starts a line at
  // index 3. The gap counts between items only: 50 + 4 + 46 = 100 fits, and 47 makes 101 and does
  // not.
  const std::vector<Case> cases{
      {{}, 100, {}},
      {{30, 30, 30}, 100, {0}},          // 30 + 4 + 30 + 4 + 30 = 98
      {{30, 30, 30, 30}, 100, {0, 3}},
      {{50, 46}, 100, {0}},              // exactly the room
      {{50, 47}, 100, {0, 1}},
      {{150, 10, 10}, 100, {0, 1}},      // too wide: a line of its own, then the rest
      {{10, 150, 10}, 100, {0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_lines(c.widths, c.room, 4), c.starts) << c.widths.size() << " in " << c.room;
}

}  // namespace
}  // namespace tirna::gui::chat_tests

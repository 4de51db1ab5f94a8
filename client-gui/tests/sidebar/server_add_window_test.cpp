/*
 * Tests adding a server or opening an invite, first as plain functions on UiState and then through
 * the window. The form functions read the typed fields from the state, hand a command to the
 * sender and clear the fields only when something was sent. The window tests click and type by
 * label, then check both the commands and the same state fields, which outlive the window.
 */
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "sidebar/server_add_window.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::sidebar_tests {
namespace {

using backend::BackendCommand;
using platform::ui::find_label;

TEST(ServerAddForm, NamesAndLinksGoTrimmedAndBlankOnesNot) {
  // A blank name stops the send, but a blank channel only leaves the channel name out. The last
  // name holds U+3000, the wide ideographic space, so trimming has to know more than ASCII blanks.
  const struct {
    const char* name;
    const char* channel;
    bool sent;
    const char* sent_name;
    std::optional<std::string> sent_channel;
  } cases[] = {
      {"  Team \t", "  lobby ", true, "Team", "lobby"},
      {"Team", "   ", true, "Team", std::nullopt},  // the backend names it "general"
      {" \u3000 ", "lobby", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so fields left by a refused send cannot reach the next one.
    UiState state;
    std::vector<BackendCommand> sent;
    state.new_server_name = c.name;
    state.new_server_channel = c.channel;
    EXPECT_EQ(create_server_from_form(state, [&](BackendCommand command) { sent.push_back(std::move(command)); }),
              c.sent)
        << c.name;
    // A refusal must leave the form as typed, outer blanks included.
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(state.new_server_channel, c.channel) << "kept for the next try";
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const auto& create = std::get<BackendCommand::CreateServer>(sent[0].value);
    EXPECT_EQ(create.name, c.sent_name);
    EXPECT_EQ(create.first_channel_name, c.sent_channel);
    EXPECT_TRUE(state.new_server_name.empty() && state.new_server_channel.empty());
  }
  UiState state;
  std::vector<BackendCommand> sent;
  const CommandSender send = [&](BackendCommand command) { sent.push_back(std::move(command)); };
  state.server_invite_input = "  ";
  EXPECT_FALSE(open_server_invite(state, send));
  // A pasted link often brings a line end along; it is trimmed with the spaces before the link is
  // sent.
  state.server_invite_input = " tirna://join/abc \n";
  EXPECT_TRUE(open_server_invite(state, send));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<BackendCommand::OpenInviteLink>(sent[0].value).link, "tirna://join/abc");
  EXPECT_TRUE(state.server_invite_input.empty());
}

class ServerAddWindow : public testing::AppTest {
 protected:
  // A failed ASSERT in here leaves only this helper, and the test that called it goes on.
  void open() {
    ASSERT_TRUE(driver().click_label("Add a server")) << testing::labels_text();
    driver().run_until_idle();
    ASSERT_TRUE(find_label("Create your own server")) << testing::labels_text();
  }
  // The field is found by the label it shows, and the click gives it the focus that type_text
  // needs.
  void type_into(std::string_view field, std::string_view text) {
    ASSERT_TRUE(driver().click_label(field)) << testing::labels_text();
    driver().type_text(text);
    driver().run_until_idle();
  }
};

TEST_F(ServerAddWindow, ASendClosesItAndTheCloseButtonKeepsWhatWasTyped) {
  sign_in();
  state().help_open = false;
  driver().run_until_idle();
  open();
  // Only blanks, so Create server is refused and the window stays open for the rest of the test.
  type_into("server name", "   ");
  type_into("general", " lobby");
  ASSERT_TRUE(driver().click_label("Create server"));
  driver().run_until_idle();
  EXPECT_TRUE(sent<BackendCommand::CreateServer>().empty());
  EXPECT_TRUE(find_label("Create your own server")) << "a blank name leaves it open";

  type_into("server invite link or id", "https://node.example/invite/7");
  testing::write_shot(driver(), "chat-voice-add-server");
  const auto window = find_label("Server");
  ASSERT_TRUE(window);
  // The point is worked out from the "Server" label's rectangle, 12 in from its right edge and 10
  // down, so it moves with the window but depends on the title bar's layout.
  driver().move_mouse({window->rect.max.x - 12, window->rect.min.y + 10});  // the title bar's ×
  // The window sees the pointer in its new place for one frame before the button goes down.
  driver().run_frame();
  driver().press();
  driver().release();
  driver().run_until_idle();
  ASSERT_FALSE(state().show_add_server);
  EXPECT_FALSE(find_label("Create your own server"));
  EXPECT_EQ(state().server_invite_input, "https://node.example/invite/7");
  // The leading space is still there: trimming is done on sending, not on closing.
  EXPECT_EQ(state().new_server_channel, " lobby");

  // Opened again, the window can send the link kept from before without any typing.
  open();
  ASSERT_TRUE(driver().click_label("Open"));
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::OpenInviteLink>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::OpenInviteLink>()[0].link, "https://node.example/invite/7");
  EXPECT_FALSE(state().show_add_server);
  EXPECT_FALSE(find_label("Create your own server"));
}

}  // namespace
}  // namespace tirna::gui::sidebar_tests

// The window against a real backend and the test node: a new account through the recovery
// phrase to the main frame, then a second app signing in as another user with a password; and the
// dialogs about messages (paste, forward, report, export) doing what they say.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>

#include "frame/dialogs.hpp"
#include "gui_test_support.hpp"
#include "window_on_test_node.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::app_tests {
namespace {

namespace ui = platform::ui;
using testing::conversation_with;
using namespace std::chrono_literals;

// Its open_app hides the base's and shows the new app at once, because clicks and labels concern
// the app being drawn.
class EndToEnd : public testing::WindowOnTestNode {
 protected:
  // A new app, drawn from now on.
  std::unique_ptr<App> open_app() {
    // The qualified name matters: a plain open_app() would call this method again without end.
    auto app = WindowOnTestNode::open_app();
    show(*app);
    return app;
  }
};

TEST_F(EndToEnd, ANewAccountReachesTheMainFrameAndASecondUserSignsIn) {
  {
    // Each app lives in its own block, so anna's is destroyed before boris's opens on the same
    // node.
    auto app = open_app();
    // Only the start of the label is compared, as the rest depends on what the node says of
    // itself.
    ASSERT_TRUE(frames_until([&] {
      for (const auto& label : ui::frame_labels())
        if (label.text.starts_with("Node: ")) return true;
      return false;
    })) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = "anna";
    ASSERT_TRUE(click("No password"));
    ASSERT_TRUE(click("Create a new account"));
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<RecoveryPhraseScreen>(app->screen); }))
        << testing::labels_text();
    // This refers into the screen variant, so it must be read before "Continue to chat" replaces
    // the screen.
    const auto& phrase = std::get<RecoveryPhraseScreen>(app->screen).phrase;
    // Eleven spaces separate twelve words, the least that is accepted.
    EXPECT_GE(std::count(phrase.begin(), phrase.end(), ' '), 11);
    ASSERT_TRUE(click("I have saved this phrase in a safe place"));
    ASSERT_TRUE(click("Continue to chat"));
    ASSERT_TRUE(until_signed_in(*app));
    EXPECT_EQ(app->signed_in()->my_address, "anna@testnode");
    // The main frame is drawn: its sidebar offers a new conversation.
    EXPECT_TRUE(frames_until([&] { return ui::find_label("New conversation").has_value(); })) << testing::labels_text();
    // Without the variable no picture is written; with it, a failed write fails the test.
    if (const char* out = std::getenv("TIRNA_GUI_SHOTS")) {
      ASSERT_TRUE(ui::write_png(driver->read_back(), std::filesystem::path(out) / "e2e-main-anna.png").has_value());
    }
  }
  {
    auto app = open_app();
    ASSERT_TRUE(until_node_described()) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = "boris";
    type_into("Password field", "boris-password-1");
    ASSERT_TRUE(click("Sign in"));
    ASSERT_TRUE(until_signed_in(*app)) << testing::labels_text();
    EXPECT_EQ(app->signed_in()->username, "boris");
    EXPECT_EQ(app->signed_in()->my_address, "boris@testnode");
    EXPECT_TRUE(frames_until([&] { return ui::find_label("New conversation").has_value(); })) << testing::labels_text();
  }
}

TEST_F(EndToEnd, APastedPictureAForwardAReportAndAnExportGoWhereTheySay) {
  // The two apps are closed as soon as they have signed in: the accounts stay on the node for anna
  // to write to, and only her app runs from here on.
  signed_in_app("boris").reset();
  signed_in_app("vera").reset();
  auto app = signed_in_app("anna");
  ASSERT_TRUE(app && app->signed_in());
  UiState& state = *app->signed_in();
  app->send(backend::BackendCommand::StartConversation{"boris", true});
  ASSERT_TRUE(frames_until([&] { return conversation_with(state, "boris").has_value(); })) << testing::labels_text();
  app->send(backend::BackendCommand::StartConversation{"vera", true});
  ASSERT_TRUE(frames_until([&] { return conversation_with(state, "vera").has_value(); }));
  const Uuid boris = *conversation_with(state, "boris"), vera = *conversation_with(state, "vera");
  state.selected_conversation = boris;
  // The line break is there for the export at the end, which has to indent the second line.
  app->send(backend::BackendCommand::SendMessage{boris, "hello\nboris", std::nullopt, false});
  // Indexing creates an empty list when there is none yet, so the wait can start before the
  // message arrives.
  ASSERT_TRUE(frames_until([&] { return state.messages[boris].size() == 1; }));
  const std::int64_t hello = state.messages[boris][0].message_id;

  // Paste: the picture goes to boris's conversation once confirmed.
  state.read_clipboard_image = [] {
    // Four bytes a pixel, 64 × 48 × 4 = 12288 in all. The red value wraps after 255, which is
    // harmless in a test pattern.
    ClipboardImage picture{{}, 64, 48};
    for (std::uint32_t i = 0; i < picture.width * picture.height; ++i)
      picture.rgba.insert(picture.rgba.end(), {std::uint8_t(i), 90, 160, 255});
    // The promise is fulfilled before its future is returned, so the picture is ready the first
    // time the app asks; the future outlives the promise.
    std::promise<std::optional<ClipboardImage>> ready;
    ready.set_value(std::move(picture));
    return ready.get_future();
  };
  // The picture goes to the selected conversation, which was set to boris above.
  driver->key(ui::Key::V, {.ctrl = true});
  ASSERT_TRUE(frames_until([&] { return ui::find_label("Send image").has_value(); })) << testing::labels_text();
  shot("e2e-paste");
  ASSERT_TRUE(click("Send image"));
  ASSERT_TRUE(frames_until([&] { return state.messages[boris].size() == 2; })) << state.status;

  // Forward: to vera and to Saved Messages, which does not exist yet.
  open_forward_dialog(state, boris, hello);
  // These clicks only choose the targets; "Forward" sends to both.
  ASSERT_TRUE(click("vera")) << testing::labels_text();
  ASSERT_TRUE(click("★ Saved Messages"));
  driver->run_until_idle();
  shot("e2e-forward");
  ASSERT_TRUE(click("Forward"));
  // Saved Messages is anna's conversation with herself, so it is looked up by her own name and
  // appears only once the forward has created it.
  ASSERT_TRUE(frames_until([&] {
    const auto saved = conversation_with(state, "anna");
    return !state.messages[vera].empty() && saved && !state.messages[*saved].empty();
  })) << state.status;
  EXPECT_NE(state.messages[vera][0].text.find("hello"), std::string::npos) << state.messages[vera][0].text;

  // Report: the node administrator gets the message's preview.
  state.report_target.emplace(boris, hello);
  ASSERT_TRUE(click("Send report")) << testing::labels_text();
  // Compared with the catalogue's text, so the wording can change without touching the test.
  ASSERT_TRUE(frames_until([&] { return state.status == i18n::tr("gui-app-drain-events-6"); })) << state.status;

  // Export: the conversation's file, byte for byte.
  auto dialog = std::make_shared<testing::FakeSaveDialog>();
  const auto path = profiles.path() / "export.txt";
  // The path the user would have chosen. The dialog is put in place before the export is
  // requested, since a later frame picks the request up and asks it.
  dialog->answer = std::optional(path);
  app->desktop.save_dialog = dialog;
  state.export_requested = boris;
  ASSERT_TRUE(frames_until([&] { return state.status == "history saved"; })) << state.status;
  ASSERT_EQ(dialog->requests.size(), 1u);
  EXPECT_EQ(dialog->requests[0].suggested_name, "tirna-boris.txt");
  std::ifstream file(path, std::ios::binary);
  // A message's further lines are indented by two spaces, so "hello\nboris" cannot be read as two
  // messages. The picture becomes "[photo]", and no line break ends the file. Binary mode keeps
  // the bytes as written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "you: hello\n  boris\nyou: [photo]");
}

}  // namespace
}  // namespace tirna::gui::app_tests

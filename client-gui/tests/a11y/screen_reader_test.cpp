// The window as a screen reader reads and uses it over AT-SPI: the login screen signed in through
// the bus against the test node, the main screen's rows, buttons and messages, the labels of the
// accessible-label table, and a masked field that never gives its text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui_test_support.hpp"
#include "people/security_forms.hpp"
#include "settings/home_menu.hpp"
#include "window_on_bus.hpp"
#include "window_on_test_node.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::a11y_tests {
namespace {

namespace ui = platform::ui;

class ScreenReaderLogin : public testing::WindowOnTestNode {};

TEST_F(ScreenReaderLogin, FindsTheFormByRoleAndNameAndSignsIn) {
  WindowOnBus bus(*driver);
  auto app = open_app();
  show(*app);
  ASSERT_TRUE(until_node_described()) << testing::labels_text();
  const std::string login = bus.tree();
  EXPECT_TRUE(has_object(login, "application \"Tirna\"")) << login;
  EXPECT_TRUE(has_object(login, "entry \"Username:\" [enabled showing editable] = \"\"")) << login;
  EXPECT_TRUE(has_object(login, "password text \"Password field\"")) << login;
  EXPECT_TRUE(has_object(login, "push button \"Sign in\"")) << login;

  EXPECT_EQ(bus.probe({"set-text", "entry", "Username:", "carol"}).status, 0);
  EXPECT_EQ(bus.probe({"set-text", "password text", "Password field", "carol-password-1"}).status, 0);
  const std::string typed = bus.tree();
  EXPECT_TRUE(has_object(typed, "entry \"Username:\" [enabled showing editable] = \"carol\"")) << typed;
  EXPECT_TRUE(has_object(typed, "password text \"Password field\" [enabled showing editable] = \"\"")) << typed;
  EXPECT_EQ(typed.find("carol-password-1"), std::string::npos) << "a masked field's text is never readable";

  const auto click = bus.probe({"click", "push button", "Sign in"});
  EXPECT_EQ(click.status, 0) << click.output;
  ASSERT_TRUE(until_signed_in(*app)) << testing::labels_text();
  EXPECT_EQ(app->signed_in()->username, "carol");
}

class ScreenReaderMain : public testing::AppTest {
 protected:
  // Anna's main screen: Boris with three unread messages, Vera's chat open, its calls without
  // encryption, Vera's message with a hidden spoiler and Anna's answer.
  void open_main_screen() {
    sign_in({{boris_, "boris"}, {vera_, "vera"}});
    state().display_names["boris"] = "Boris B.";
    state().unread_counts[boris_] = 3;
    state().voice_unencrypted.insert(vera_);
    state().selected_conversation = vera_;
    state().messages[vera_] = {{1, "the plan: ||meet at seven||", false}, {2, "see you", true}};
    driver().run_until_idle();
  }
  Uuid boris_ = Uuid::random_v4();
  Uuid vera_ = Uuid::random_v4();
};

TEST_F(ScreenReaderMain, RowsAreListItemsAndMessagesAreReadWithTheirAuthors) {
  WindowOnBus bus(driver());
  open_main_screen();
  const std::string shown = bus.tree();
  for (const char* line : {
           "list item \"Boris B.\" (\"Boris B., unread: 3\") [enabled showing] {click}",
           "list item \"vera\" (\"Calls without encryption\") [enabled showing selected] {click}",
           "push button \"Direct messages, unread: 3\" [enabled showing] {click}",
           "push button \"Search this conversation\"",
           "push button \"More\"",
           "push button \"New conversation\"",
           "push button \"Record a voice message\"",
           "label \"Calls without encryption\"",
           "list item \"vera\" [enabled showing] {click}",
           "label \"the plan: ▒▒▒▒▒▒▒▒▒▒▒▒▒\"",
           "push button \"Spoiler\" [enabled showing] {click}",
           "list item \"You\" [enabled showing] {click}",
           "label \"see you\"",
       })
    EXPECT_TRUE(has_object(shown, line)) << line << "\n" << shown;

  EXPECT_EQ(bus.probe({"click", "list item", "Boris B."}).status, 0);
  EXPECT_EQ(state().selected_conversation, boris_) << "a click on a row opens its conversation";
  state().selected_conversation = vera_;
  EXPECT_EQ(bus.probe({"click", "push button", "Spoiler"}).status, 0);
  const std::string revealed = bus.tree();
  EXPECT_TRUE(has_object(revealed, "label \"the plan: meet at seven\"")) << revealed;
  EXPECT_FALSE(has_object(revealed, "push button \"Spoiler\"")) << revealed;
}

// Every label of the accessible-label table that these screens show is reachable on the bus,
// with the role its kind has there.
TEST_F(ScreenReaderMain, TheLabelTableIsReachableThroughTheTree) {
  WindowOnBus bus(driver());
  driver().run_until_idle();
  const std::string login = bus.tree();
  EXPECT_TRUE(has_object(login, "password text \"Password field\"")) << login;

  open_main_screen();
  state().unread_counts[boris_] = 150;
  driver().run_until_idle();
  const std::string main = bus.tree();
  for (const char* line : {
           "push button \"Menu\"",                                // sidebar header, three lines
           "push button \"New conversation\"",                    // sidebar header, "✏"
           "list item \"Boris B.\"",                              // a conversation row, by its shown name
           "push button \"Direct messages, unread: 150\"",        // a rail item: the count, not "99+"
           "label \"Calls without encryption\"",                  // the chat header's mark
           "push button \"More\"",                                // the chat header's menu button
           "push button \"Attach a photo\"",                      // composer, "📎"
           "push button \"Attach a file\"",                       // composer, "📄"
           "push button \"Emoji\"",                               // composer, "😀"
           "push button \"Record a voice message\"",              // composer, "🎤"
           "push button \"Spoiler\"",                             // a hidden spoiler in a bubble
       })
    EXPECT_TRUE(has_object(main, line)) << line << "\n" << main;

  core::ServerSummary team;
  team.id = Uuid::random_v4();
  team.name = "Team";
  state().servers.push_back(team);
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Team"));
  const std::string server = bus.tree();
  EXPECT_TRUE(has_object(server, "push button \"Team\"")) << server;            // no unread messages
  EXPECT_TRUE(has_object(server, "label \"Loading channels…\"")) << server;     // the channel list's placeholder
}

// Vera's chat with a downloaded photo and voice message, and her call: the test tone stands in
// for the speaker.
class ScreenReaderMedia : public ScreenReaderMain {
 protected:
  void SetUp() override {
    ::setenv("TIRNA_VOICE_TEST_TONE", "1", 1);
    ScreenReaderMain::SetUp();
    files_ = profiles_.path() / "files";
    std::filesystem::create_directories(files_);
    log().files->set_dir(files_);
  }
  void TearDown() override { ::unsetenv("TIRNA_VOICE_TEST_TONE"); }

  // The reference of a file as downloaded: `write` puts its bytes at `path`, then it takes the
  // place of the local copy.
  core::FileRef downloaded(std::string name, std::string mime, auto write) const {
    const std::filesystem::path written = files_ / name;
    write(written);
    core::FileRef file = core::new_file_ref(Uuid::random_v4(), common::Bytes(32, 7), std::move(name), std::move(mime),
                                            std::filesystem::file_size(written), std::nullopt);
    std::filesystem::rename(written, files_ / *core::local_copy_name(file));
    return file;
  }
  std::filesystem::path files_;
};

// The bubble's photo and voice message play button, and the tile of a call's participant whose
// camera is off.
TEST_F(ScreenReaderMedia, ThePhotoTheVoiceButtonAndACameraOffTileAreReachableThroughTheTree) {
  WindowOnBus bus(driver());
  open_main_screen();
  const core::FileRef photo = downloaded("sea.png", "image/png", [](const std::filesystem::path& path) {
    ASSERT_TRUE(ui::write_png({40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 200)}, path));
  });
  const auto webm = core::voice::encode_voice_message(std::vector<std::int16_t>(96000, 3000));
  ASSERT_TRUE(webm.has_value());
  const core::FileRef voice = downloaded("Voice message (0:02).webm", "audio/webm", [&](const auto& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(webm->data()), std::streamsize(webm->size()));
  });
  state().messages[vera_].push_back({3, core::encode_file_ref(photo), false});
  state().messages[vera_].push_back({4, core::encode_file_ref(voice), false});
  settle_pictures();
  const std::string chat = bus.tree();
  EXPECT_TRUE(has_object(chat, "push button \"Photo\" [enabled showing] {click}")) << chat;
  EXPECT_TRUE(has_object(chat, "push button \"Listen\" [enabled showing] {click}")) << chat;

  EXPECT_EQ(bus.probe({"click", "push button", "Listen"}).status, 0);
  ASSERT_TRUE(state().voice_playback) << state().status;
  const std::string playing = bus.tree();
  EXPECT_TRUE(has_object(playing, "push button \"Pause\" [enabled showing] {click}")) << playing;
  EXPECT_FALSE(has_object(playing, "push button \"Listen\"")) << playing;

  // Vera shares her screen and is heard: a screen is no camera, so her tile is the placeholder.
  const Uuid vera_id = Uuid::random_v4();
  state().user_display_names[vera_id] = "vera";
  EXPECT_EQ(bus.probe({"click", "push button", "🎧 Join the room"}).status, 0);
  auto tiles = std::make_shared<std::vector<core::video::VideoTile>>();
  tiles->push_back({vera_id, core::video::VideoSourceKind::Screen, {},
                    std::make_shared<const common::Bytes>(64 * 48 * 4, 200), 1, 64, 48});
  push(backend::BackendEvent::RoomJoined{std::make_shared<backend::RoomVideos>(tiles),
                                         core::video::CaptureState::create(),
                                         core::video::CaptureState::create_screen(), vera_});
  push(backend::BackendEvent::RoomUpdate{{{vera_id, 900, 1, true}}, vera_, 0});
  driver().run_until_idle();
  const std::string call = bus.tree();
  EXPECT_TRUE(has_object(call, "label \"Camera off: vera\" [enabled showing]")) << call;
  EXPECT_TRUE(has_object(call, "label \"Camera off: You\"")) << call;
}

// The composer's "Emoji" done through the bus opens the picker, whose server emoji and stickers
// are buttons named as the table says.
TEST_F(ScreenReaderMain, ThePickerOpensByClickAndNamesItsEmojiAndStickers) {
  WindowOnBus bus(driver());
  open_main_screen();
  const Uuid server = Uuid::random_v4();
  state().channel_servers[vera_] = server;
  state().server_emojis[server] = {{Uuid::random_v4(), "party"}};
  state().server_stickers[server] = {{Uuid::random_v4(), "cat"}};
  EXPECT_EQ(bus.probe({"click", "push button", "Emoji"}).status, 0);
  driver().run_until_idle();
  ASSERT_TRUE(state().picker_open);
  const std::string shown = bus.tree();
  EXPECT_TRUE(has_object(shown, "push button \":party:\" [enabled showing] {click}")) << shown;
  EXPECT_TRUE(has_object(shown, "push button \"sticker:cat\" [enabled showing] {click}")) << shown;
}

// The settings' fields of the table: the display name, the three password fields and the
// account deletion's, each an entry or password text by its label, none giving a typed secret.
TEST_F(ScreenReaderMain, TheSettingsFieldsOfTheTableAreReachableThroughTheTree) {
  WindowOnBus bus(driver());
  sign_in();
  state().password_form_open = true;
  state().delete_form_open = true;
  state().password_current_input = "old-password-1";
  state().delete_password = "old-password-1";
  driver().set_frame([this] {
    pump_events(app());
    const CommandSender send = [this](backend::BackendCommand c) { app().send(std::move(c)); };
    ui::central_panel([&] {
      render_home_menu_name_editor(state(), send);
      render_security_forms(state(), send);
    });
  });
  driver().run_until_idle();
  const std::string shown = bus.tree();
  for (const char* line : {
           "entry \"Display name\"",
           "password text \"Current password or secret phrase\" [enabled showing editable] = \"\"",
           "password text \"New password (at least 10 characters)\"",
           "password text \"New password again\"",
           "password text \"Password to delete the account\" [enabled showing editable] = \"\"",
       })
    EXPECT_TRUE(has_object(shown, line)) << line << "\n" << shown;
  EXPECT_EQ(shown.find("old-password-1"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tirna::gui::a11y_tests

// The composer's photo and file buttons: each asks its dialog and sends what the user chose.

#include <gtest/gtest.h>

#include "gui_test_support.hpp"

namespace tirna::gui::chat_tests {
namespace {

using backend::BackendCommand;
using Chosen = std::optional<std::filesystem::path>;

// The tests swap the desktop's two dialogs for lambdas that count each call and return whatever
// `picture` or `file` holds at that moment. Both start as an empty optional, which is what a
// cancelled dialog gives back.
class AttachButtons : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The lambda captures `this` and reads the member only when called, so a test may set
    // `picture` after SetUp has run.
    app().desktop.choose_picture = [this] { ++pictures_asked; return picture; };
    app().desktop.choose_file = [this] { ++files_asked; return file; };
    sign_in({{chat, "boris"}});
    state().help_open = false;
    state().selected_conversation = chat;
    driver().run_until_idle();
    // Signing in and opening the conversation may record commands too; dropping them leaves only
    // what the buttons cause.
    log().commands.clear();
  }
  void press(std::string_view hover) {
    // A failed ASSERT returns from this helper alone, so the calling test still goes on to its own
    // checks.
    ASSERT_TRUE(driver().click_label(hover)) << testing::labels_text();
    driver().run_until_idle();
  }
  const Uuid chat = Uuid::random_v4();
  Chosen picture, file;
  int pictures_asked = 0, files_asked = 0;
};

TEST_F(AttachButtons, APhotoAndAFileGoOutAsTheirCommandsToTheOpenConversation) {
  picture = "/home/boris/sea.jpg";
  file = "/home/boris/plan.pdf";
  press("Attach a photo");
  press("Attach a file");
  const auto photos = sent<BackendCommand::SendPhoto>();
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].conversation, chat);
  EXPECT_EQ(photos[0].path, *picture);
  const auto files = sent<BackendCommand::SendFile>();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].conversation, chat);
  EXPECT_EQ(files[0].path, *file);
  EXPECT_EQ(pictures_asked, 1);
  EXPECT_EQ(files_asked, 1);
}

TEST_F(AttachButtons, ACancelledDialogSendsNothing) {
  press("Attach a photo");
  press("Attach a file");
  EXPECT_EQ(pictures_asked, 1);
  EXPECT_EQ(files_asked, 1);
  EXPECT_TRUE(sent<BackendCommand::SendPhoto>().empty());
  EXPECT_TRUE(sent<BackendCommand::SendFile>().empty());
}

}  // namespace
}  // namespace tirna::gui::chat_tests

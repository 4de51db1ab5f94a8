// "Export history" through the save dialog: the file, byte for byte, and what the status line says.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gui_test_support.hpp"

namespace tirna::gui::frame_tests {
namespace {

// One group with five messages, covering the ways an author is found: 1 and 3 have a known sender,
// 2 is the user's own, 4 is deleted and 5 has no sender on record.
class Export : public testing::AppTest {
 protected:
  const Uuid group = Uuid::random_v4(), boris_id = Uuid::random_v4(), vera_id = Uuid::random_v4();
  // Shared with the app, so a test can change the answer after sign-in and read back the requests
  // the dialog received.
  std::shared_ptr<testing::FakeSaveDialog> dialog = std::make_shared<testing::FakeSaveDialog>();
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{group, "boris, vera"}});
    app().desktop.save_dialog = dialog;
    state().group_conversations.insert(group);
    state().messages[group] = {{1, "hi all", false},
                               {2, std::string(backend::kOwnMarker) + "hello", true},
                               {3, "from vera", false},
                               {4, "taken back", false},
                               {5, "who?", false}};
    state().message_senders[group] = {{1, boris_id}, {3, vera_id}, {4, vera_id}};
    state().user_display_names[boris_id] = "Boris";
    state().user_display_names[vera_id] = "Vera";
    state().deleted_messages[group] = {4};
    driver().run_until_idle();
  }
  // Runs frames until the export's outcome is on the status line.
  void export_and_wait() {
    state().status.clear();
    state().export_requested = group;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A frame must run before the first check, since the export starts only when a frame takes up
    // the request; checked earlier, it would look finished. The short real sleep gives the write
    // time to end between frames.
    do {
      driver().run_frame();
      if (!state().chat_export) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(state().chat_export) << "the write never ended";
  }
  static std::string read(const std::filesystem::path& p) {
    // Binary mode keeps line ends as they were written. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Export, TheFileHoldsEveryShownMessageWithItsRealAuthor) {
  const auto path = profiles_.path() / "chosen.txt";
  dialog->answer = std::optional(path);
  export_and_wait();
  ASSERT_EQ(dialog->requests.size(), 1u);
  EXPECT_EQ(dialog->requests[0].suggested_name, "tirna-boris, vera.txt");
  EXPECT_TRUE(dialog->requests[0].filters.empty());
  // The marker is stripped from the user's own message, the deleted one is left out, and the one
  // without a sender falls back to the conversation's title. No line end follows the last message.
  EXPECT_EQ(read(path), "Boris: hi all\nyou: hello\nVera: from vera\nboris, vera: who?");
  EXPECT_EQ(state().status, "history saved");
  EXPECT_FALSE(state().status_is_error);
}

TEST_F(Export, CancellingWritesNothingAndFailuresAreShown) {
  // The dialog has no answer set yet, which counts as cancelling. The frame is run directly
  // because export_and_wait would clear the status that has to survive.
  state().status = "as it was";
  state().export_requested = group;
  driver().run_frame();
  EXPECT_EQ(state().status, "as it was");
  EXPECT_FALSE(state().chat_export);

  // The folder is never created, so the write fails. Only the start of the message is compared, as
  // the rest is the reason for the failure.
  dialog->answer = std::optional(profiles_.path() / "missing-folder" / "x.txt");
  export_and_wait();
  EXPECT_TRUE(state().status.starts_with("could not save the export: ")) << state().status;
  EXPECT_TRUE(state().status_is_error);

  dialog->answer = common::fail(std::string("the portal is gone"));
  export_and_wait();
  EXPECT_EQ(state().status, "could not save the export: the portal is gone");
  EXPECT_TRUE(state().status_is_error);
}

}  // namespace
}  // namespace tirna::gui::frame_tests

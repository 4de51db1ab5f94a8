/*
 * Checks how pictures and files enter a conversation: dropped on the window, or pasted with Ctrl+V
 * and then confirmed. Two plain tests call the helpers that tell a photo from a file and size the
 * preview; the others drive a signed-in window. The fixture replaces the clipboard reader with one
 * that answers at once, and outcomes are read from the state, the drawn labels and the command
 * log. The log has to be emptied after signing in or opening a conversation, because some tests
 * expect it to be empty or look at its first entry.
 */
#include <gtest/gtest.h>

#include "frame/drops.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::frame_tests {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// The last extension of the file name decides, in upper or lower case. Folders do not count, so
// "/dir.png/notes" is a plain file, and so is "photo.png.txt", which ends in txt. In ".png" the
// dot starts the name, which leaves no extension.
TEST(DroppedFiles, OnlyPngAndJpegNamesGoAsPhotos) {
  struct Case {
    const char* path;
    bool photo;
  };
  for (const Case& c : {Case{"/home/a/Holiday.JPEG", true}, Case{"a.jpg", true}, Case{"two.dots.PNG", true},
                        Case{"scan.tiff", false}, Case{"backup.tar.gz", false}, Case{"README", false},
                        Case{".png", false}, Case{"/dir.png/notes", false}, Case{"photo.png.txt", false}}) {
    EXPECT_EQ(is_photo_path(c.path), c.photo) << c.path;
  }
}

// Both sides share one scale, the smallest of 520 / width, 380 / height and 1. For 1040 × 100 it
// is 0.5, giving 520 × 50; for 100 × 1900 it is 0.2, giving 20 × 380; 200 × 100 stops at 1 and
// keeps its size.
TEST(PastePreview, FitsWithin520By380AndIsNeverEnlarged) {
  const struct {
    std::uint32_t width, height;
    float shown_width, shown_height;
  } cases[] = {{2600, 1900, 520, 380}, {200, 100, 200, 100}, {1040, 100, 520, 50}, {100, 1900, 20, 380}};
  for (const auto& c : cases) {
    const ui::Vec2 size = paste_preview_size(c.width, c.height);
    EXPECT_NEAR(size.x, c.shown_width, 0.01) << c.width << "x" << c.height;
    EXPECT_NEAR(size.y, c.shown_height, 0.01) << c.width << "x" << c.height;
  }
}

class Drops : public testing::AppTest {
 protected:
  const Uuid x = Uuid::random_v4(), y = Uuid::random_v4();
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{x, "boris"}, {y, "vera"}});
    driver().run_until_idle();
    log().commands.clear();  // what the sign-in asked for
  }
  // The clipboard as the test sets it.
  void clipboard_holds(std::optional<ClipboardImage> picture) {
    // The promise is fulfilled before its future is handed out, so no test waits for a clipboard.
    // The picture is captured by value and each call makes a new future, so the same clipboard can
    // be pasted again and again.
    state().read_clipboard_image = [picture] {
      std::promise<std::optional<ClipboardImage>> ready;
      ready.set_value(picture);
      return ready.get_future();
    };
  }
  void paste() {
    driver().key(ui::Key::V, {.ctrl = true});
    driver().run_until_idle();
  }
  // A 120 × 80 picture, a gradient so that its shape shows in a screenshot.
  static ClipboardImage picture() {
    ClipboardImage out{{}, 120, 80};
    // The largest values are 119 * 2 = 238 and 79 * 3 = 237, so neither colour wraps around in its
    // byte. The loop variables hide the fixture's ids of the same names.
    for (std::uint32_t y = 0; y < out.height; ++y)
      for (std::uint32_t x = 0; x < out.width; ++x)
        out.rgba.insert(out.rgba.end(), {std::uint8_t(x * 2), std::uint8_t(y * 3), 200, 255});
    return out;
  }
};

TEST_F(Drops, DroppedFilesGoToTheOpenConversationInTheirOrder) {
  driver().drop_files({"/tmp/a.png", "/tmp/b.txt", "/tmp/c"});
  driver().run_frame();
  EXPECT_TRUE(log().commands.empty()) << "no conversation is open";

  state().selected_conversation = x;
  // The paths are dropped a second time. Had the first drop been kept back until a conversation
  // opened, the exact counts below would come out doubled.
  driver().drop_files({"/tmp/a.png", "/tmp/b.txt", "/tmp/c"});
  driver().run_frame();
  const auto photos = sent<BackendCommand::SendPhoto>();
  const auto files = sent<BackendCommand::SendFile>();
  ASSERT_EQ(photos.size(), 1u);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(photos[0].path, "/tmp/a.png");
  EXPECT_EQ(photos[0].conversation, x);
  EXPECT_EQ(files[0].path, "/tmp/b.txt");
  EXPECT_EQ(files[1].path, "/tmp/c");
  // The two lists above lose the order between photos and files, so the raw log shows that the
  // photo, dropped first, was also sent first.
  EXPECT_TRUE(std::holds_alternative<BackendCommand::SendPhoto>(log().commands[0].value));
}

TEST_F(Drops, APastedPictureGoesToTheConversationOfThePasteOnceConfirmed) {
  clipboard_holds(picture());
  paste();
  EXPECT_FALSE(state().pasted_image) << "no conversation is open";

  state().selected_conversation = x;
  paste();
  ASSERT_TRUE(state().pasted_image);
  EXPECT_TRUE(ui::find_label("Send the image from the clipboard?")) << testing::labels_text();
  EXPECT_TRUE(ui::find_label("120 × 80"));
  testing::write_shot(driver(), "paste-confirm");
  // 400 bytes make a complete 10 × 10 picture, so it is not turned away for its own sake; its
  // width of 10 would show if it replaced the waiting one.
  clipboard_holds(ClipboardImage{std::vector<std::uint8_t>(4 * 10 * 10, 9), 10, 10});
  paste();
  EXPECT_EQ(state().pasted_image->width, 120u) << "a second paste while one waits changes nothing";
  // The open conversation changes while the question is still up. The image must go to x all the
  // same, so its target is fixed at the paste and not looked up at the click.
  state().selected_conversation = y;
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Send image")) << testing::labels_text();
  driver().run_until_idle();
  const auto sent_images = sent<BackendCommand::SendPastedImage>();
  ASSERT_EQ(sent_images.size(), 1u);
  EXPECT_EQ(sent_images[0].conversation, x);
  EXPECT_EQ(sent_images[0].width, 120u);
  EXPECT_EQ(sent_images[0].rgba, picture().rgba);
  EXPECT_FALSE(state().pasted_image);
}

TEST_F(Drops, EscapeDiscardsThePictureAndTextOnTheClipboardPastesNone) {
  state().selected_conversation = x;
  clipboard_holds(std::nullopt);  // text, or no picture
  paste();
  EXPECT_FALSE(state().pasted_image);

  clipboard_holds(picture());
  paste();
  ASSERT_TRUE(state().pasted_image);
  driver().key(ui::Key::Escape);
  driver().run_until_idle();
  EXPECT_FALSE(state().pasted_image);
  EXPECT_TRUE(sent<BackendCommand::SendPastedImage>().empty());
  paste();  // the clipboard is read again
  ASSERT_TRUE(state().pasted_image);
  ASSERT_TRUE(driver().click_label("Cancel"));
  driver().run_until_idle();
  EXPECT_FALSE(state().pasted_image);
  EXPECT_TRUE(sent<BackendCommand::SendPastedImage>().empty());
}

TEST_F(Drops, FilesDraggedOverTheWindowDarkenItAndSayWhereTheyWouldGo) {
  // Adds red, green and blue of one pixel, giving 0 to 765. The pixel lies halfway down and a
  // quarter of the way across, for 1200 × 800 at (300, 400), which keeps it off the middle where
  // the hint is written.
  const auto centre_grey = [&] {
    const ui::Image picture = driver().read_back();
    const std::uint8_t* p = &picture.rgba[(std::size_t(picture.height / 2) * picture.width + picture.width / 4) * 4];
    return int(p[0]) + p[1] + p[2];
  };
  const int before = centre_grey();
  driver().drag_over({"text/uri-list"});
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label("Open a conversation first")) << testing::labels_text();
  EXPECT_LT(centre_grey(), before / 2) << "the window is washed dark";
  driver().drop_files({"/tmp/a.png"});
  driver().run_until_idle();
  EXPECT_TRUE(log().commands.empty());
  EXPECT_EQ(state().status, "Open a conversation first") << "the drop is not lost without a word";
  EXPECT_TRUE(ui::find_label("Open a conversation first")) << "in the status line";

  state().selected_conversation = x;
  driver().run_until_idle();
  log().commands.clear();  // what opening it asked for
  driver().drag_over({"text/uri-list"});
  driver().run_until_idle();
  const auto hint = ui::find_label("Release to send to the conversation");
  ASSERT_TRUE(hint) << testing::labels_text();
  const ui::Rect screen = {{0, 0}, {1200, 800}};
  EXPECT_NEAR(hint->rect.center().x, screen.center().x, 2);
  EXPECT_NEAR(hint->rect.center().y, screen.center().y, 2);
  testing::write_shot(driver(), "drop-overlay");
  driver().drag_away();
  driver().run_until_idle();
  EXPECT_FALSE(ui::find_label("Release to send to the conversation"));
  // The first reading was taken with no conversation open, so the pixel need not return to exactly
  // the same value; a loss of less than 30 is allowed.
  EXPECT_GT(centre_grey(), before - 30) << "the wash is gone with the drag";
  EXPECT_TRUE(log().commands.empty());
}

TEST_F(Drops, CtrlVReadsTheClipboardWhenVIsLetGo) {
  state().selected_conversation = x;
  int reads = 0;
  state().read_clipboard_image = [&reads] {
    ++reads;
    std::promise<std::optional<ClipboardImage>> ready;
    ready.set_value(picture());
    return ready.get_future();
  };
  // Press and release are sent apart here, with the window run to rest between them, to show which
  // of the two starts the read.
  driver().press_key(ui::Key::V, {.ctrl = true});
  driver().run_until_idle();
  EXPECT_EQ(reads, 0) << "held down, not yet let go";
  EXPECT_FALSE(state().pasted_image);
  driver().release_key(ui::Key::V);
  driver().run_until_idle();
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(state().pasted_image);
}

TEST_F(Drops, APictureTheScreenCannotHoldIsRefusedWithAMessage) {
  state().selected_conversation = x;
  // The first picture has 8 bytes where 100 × 100 needs 40000. The last has all the bytes its size
  // asks for, so only its width can be the reason to refuse it.
  const struct {
    const char* what;
    ClipboardImage picture;
  } cases[] = {
      {"bytes short of the size", {std::vector<std::uint8_t>(8), 100, 100}},
      {"no size", {{}, 0, 0}},
      {"wider than any texture", {std::vector<std::uint8_t>(std::size_t(4) * 100000, 1), 100000, 1}},
  };
  for (const auto& c : cases) {
    // Without this the message left by the case before would satisfy the check on the text.
    state().status.clear();
    clipboard_holds(c.picture);
    paste();
    EXPECT_FALSE(state().pasted_image) << c.what;
    EXPECT_EQ(state().status, "The picture could not be put on the screen") << c.what;
    EXPECT_TRUE(state().status_is_error) << c.what;
  }
  EXPECT_TRUE(sent<BackendCommand::SendPastedImage>().empty());
}

}  // namespace
}  // namespace tirna::gui::frame_tests

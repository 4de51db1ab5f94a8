/*
 * Drives the chat window frame by frame with a scripted backend and checks what it draws, which
 * commands it sends and what it leaves in the UI state. The fixtures build on each other: one
 * opens a conversation and adds messages, the next adds a folder of downloaded files, the last
 * adds voice recording and playback. A test usually fills the state first, runs frames until the
 * window settles, then finds widgets by their label text and clicks them. Labels describe the
 * latest frame, so a rectangle kept from an earlier frame serves either as a click target or as
 * the old position to compare with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <future>

#include "gui_test_support.hpp"
#include "chat/bubble_action.hpp"
#include "chat/voice_note.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/testing/hostile_pictures.hpp"
#include "worker/picture_workers.hpp"

namespace tirna::gui::chat_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using platform::ui::find_label;
using Time = std::chrono::system_clock::time_point;

class ChatFrame : public testing::AppTest {
 protected:
  // Runs no frame itself, so a test can still add messages, files or reactions before the
  // conversation is first laid out.
  void open_chat() {
    sign_in({{chat, "boris"}});
    state().help_open = false;
    state().display_names["boris"] = "Boris Petrov";
    state().selected_conversation = chat;
  }
  // Messages are appended in call order and nothing sorts them here, so callers pass rising ids
  // and times. The time lives in a separate map under the same id; both maps create the
  // conversation's entry on first use.
  void say(std::int64_t id, std::string text, bool own, Time at) {
    state().messages[chat].push_back({id, std::move(text), own});
    state().message_times[chat][id] = at;
  }
  // Rests the pointer on the label for a frame before pressing: widgets in the scrolling list
  // take a click only once they were hovered.
  bool press_label(std::string_view text) {
    // The position comes from the last frame drawn, so a frame showing the label must have run
    // before the call. A missing label gives false, which callers turn into a failure that prints
    // the labels.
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

// A files folder for the scripted backend's transfers, and files put in it as downloaded.
// The pixels of `rect` that are plainly red (a warning or a destructive entry's text).
int red_pixels(const platform::ui::Image& shot, const platform::ui::Rect& rect) {
  int red = 0;
  for (int y = int(rect.min.y); y < int(rect.max.y); ++y)
    for (int x = int(rect.min.x); x < int(rect.max.x); ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      red += p[0] > 170 && p[1] < 130 && p[2] < 140;
    }
  return red;
}

// Gives the scripted backend a real folder. A file counts as downloaded when its bytes lie there
// under the name derived from its reference, so tests pick between `downloaded` and a bare
// `file_ref` to get a bubble with or without a local copy.
class BubbleBodies : public ChatFrame {
 protected:
  void SetUp() override {
    ChatFrame::SetUp();
    files_dir = profiles_.path() / "files";
    std::filesystem::create_directories(files_dir);
    // The folder has to exist and be set before a test writes a copy, since `downloaded` opens its
    // file straight inside it.
    log().files->set_dir(files_dir);
  }
  // Each call draws a new random blob id, so two references with the same name are still two
  // files. Nothing is written to disk, and the last argument leaves the thumbnail out.
  core::FileRef file_ref(std::string name, std::string mime, std::uint64_t size) const {
    const common::Bytes key(32, 7);
    return core::new_file_ref(Uuid::random_v4(), key, std::move(name), std::move(mime), size, std::nullopt);
  }
  // Puts `bytes` where the downloaded copy of a file of that size goes; gives its reference.
  core::FileRef downloaded(std::string name, std::string mime, const std::vector<std::uint8_t>& bytes) const {
    // The reference comes first because the name on disk is derived from it, and its size is taken
    // from the real bytes. The stream below is a temporary that closes at the end of its
    // statement, so the copy is complete before the reference is returned.
    core::FileRef file = file_ref(std::move(name), std::move(mime), bytes.size());
    std::ofstream(files_dir / *core::local_copy_name(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
  }
  // Makes a real PNG by writing a plain picture to disk and reading the file back. Every channel
  // is 200, alpha included; 40 by 20 needs 40 * 20 * 4 = 3200 bytes. The same scratch file is
  // overwritten by each call, and the check is an EXPECT because an ASSERT cannot return from a
  // function with a result.
  std::vector<std::uint8_t> png_bytes(int width, int height) const {
    platform::ui::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 200)};
    const auto path = profiles_.path() / "picture.png";
    EXPECT_TRUE(platform::ui::write_png(image, path));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path files_dir;
};

TEST_F(ChatFrame, APromptWithoutAConversationAndNoCommands) {
  sign_in();
  // Sign-in may have recorded commands of its own; after this the log holds only what an idle
  // window without a conversation sends, which must include no activity poll and no pinned message
  // request.
  log().commands.clear();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Choose a conversation on the left or start a new one.")) << testing::labels_text();
  EXPECT_TRUE(sent<BackendCommand::PollActivity>().empty());
  EXPECT_TRUE(sent<BackendCommand::LoadPinnedMessage>().empty());
}

TEST_F(ChatFrame, OwnMessagesGoRightByTheirFlagNotTheirText) {
  open_chat();
  const Time now = driver().clock().wall_now();
  // The peer's text starts with a marker that reads like "you", yet its own flag is false, so a
  // window that went by the text would put it on the wrong side.
  say(1, "(вы) hi", false, now - 2min);
  say(2, "my answer", true, now - 1min);
  driver().run_until_idle();
  const auto peer = find_label("(вы) hi");
  const auto mine = find_label("my answer");
  ASSERT_TRUE(peer && mine) << testing::labels_text();
  const auto list = platform::ui::panel_rect("conversations");
  ASSERT_TRUE(list);
  // The chat area runs from the list's right edge to the window's width of 1200. With a list
  // ending at 300, for example, the middle would be (300 + 1200) / 2 = 750.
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
  // The click gives the field the keyboard; the typed text and Enter go to whichever widget holds
  // it.
  driver().click(composer->rect.center());
  driver().type_text("first");
  driver().key(platform::ui::Key::Enter);
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::SendMessage>().size(), 1u) << testing::labels_text();
  EXPECT_EQ(sent<BackendCommand::SendMessage>()[0].text, "first");
  EXPECT_EQ(sent<BackendCommand::SendTyping>().size(), 1u) << "typing five letters at once: one notice";

  const auto bubble = find_label("question?");
  ASSERT_TRUE(bubble);
  // The secondary button opens the bubble's menu, and the frames after it are needed before the
  // Reply entry has a label to click.
  driver().click(bubble->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("↩ Reply")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Reply to Boris Petrov")) << testing::labels_text();
  // The text is put straight into the state, so this half checks the Send button and the reply
  // without depending on where the keyboard is.
  state().composer_text = "answer";
  ASSERT_TRUE(driver().click_label("Send"));
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::SendMessage>().size(), 2u);
  // The reply names the id of the message whose menu was used. The reply state must be empty
  // afterwards, or the next message would quote the same one again.
  EXPECT_EQ(sent<BackendCommand::SendMessage>()[1].reply_to, 1);
  EXPECT_FALSE(state().reply_to);
}

TEST_F(ChatFrame, AfterASendTheComposerKeepsTheKeyboardButNotAfterAnEmptyEnter) {
  open_chat();
  driver().run_until_idle();
  const auto composer = find_label("Write a message...");
  ASSERT_TRUE(composer) << testing::labels_text();
  driver().click(composer->rect.center());
  driver().type_text("first");
  driver().key(platform::ui::Key::Enter);
  driver().run_until_idle();
  // No click on the field comes before this, so the text arrives only if the field kept the
  // keyboard after Enter sent "first".
  driver().type_text("second");
  ASSERT_TRUE(driver().click_label("Send"));
  driver().run_until_idle();
  // The same check after a click on the Send button, which would otherwise take the keyboard for
  // itself.
  driver().type_text("third");
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::SendMessage>().size(), 2u);
  EXPECT_EQ(sent<BackendCommand::SendMessage>()[1].text, "second");
  EXPECT_EQ(state().composer_text, "third");

  // Five backspaces remove the five letters of "third" and leave the field empty, which makes the
  // next Enter the empty one.
  for (int i = 0; i < 5; ++i) driver().key(platform::ui::Key::Backspace);
  driver().key(platform::ui::Key::Enter);  // nothing to send: the field lets the keyboard go
  driver().run_until_idle();
  driver().type_text("lost");
  driver().run_until_idle();
  // The letters typed after the empty Enter reached no field, and the send count is still the two
  // from before.
  EXPECT_EQ(state().composer_text, "");
  EXPECT_EQ(sent<BackendCommand::SendMessage>().size(), 2u);
}

TEST_F(ChatFrame, FilesOnTheirWayShowTheirProgressAndCanBeCancelled) {
  open_chat();
  const Uuid report = Uuid::random_v4(), unknown_size = Uuid::random_v4(), elsewhere = Uuid::random_v4();
  // 30 of 120 bytes gives the 25 % bar looked for below.
  log().files->add_send({"report.pdf", report, chat, 30, 120});
  const std::string long_name =
      "Отчёт за квартал — очень длинное название файла 📊, которое не помещается в одну строку окна.txt";
  // A total of zero means there is nothing to divide by; the row must still appear, with its bar
  // at 0 %.
  log().files->add_send({long_name, unknown_size, chat, 0, 0});
  log().files->add_send({"other.zip", elsewhere, Uuid::random_v4(), 5, 10});
  driver().run_until_idle();
  ASSERT_TRUE(find_label("Sending “report.pdf”")) << testing::labels_text();
  // Where the name is cut depends on the width of the glyphs, so only the start of the label and
  // its closing ellipsis are checked, not the exact text.
  bool cut = false;
  for (const auto& label : platform::ui::frame_labels())
    cut |= label.text.starts_with("Sending “Отчёт за квартал") && label.text.ends_with("…");
  EXPECT_TRUE(cut) << "a long name is cut to one line: " << testing::labels_text();
  testing::write_shot(driver(), "chat-sending-files");
  EXPECT_FALSE(find_label("Sending “other.zip”")) << "another conversation's file";
  EXPECT_TRUE(find_label("25 %", platform::ui::Role::ProgressBar));
  EXPECT_TRUE(find_label("0 %", platform::ui::Role::ProgressBar)) << "no total known yet: empty";
  const auto sending = find_label("Sending “report.pdf”");
  const auto bar = find_label("25 %", platform::ui::Role::ProgressBar);
  EXPECT_LT(bar->rect.max.x, sending->rect.min.x) << "the bar before the name";
  EXPECT_NEAR(bar->rect.width(), 140, 0.5);
  const auto cancel = find_label("Cancel");
  EXPECT_LE(cancel->rect.max.x, 1200) << "the row fits the window";
  // Both rows of this conversation offer Cancel. The press is expected to land on the row added
  // first, which the transfer id below confirms.
  ASSERT_TRUE(press_label("Cancel"));
  ASSERT_EQ(sent<BackendCommand::CancelFileSend>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::CancelFileSend>()[0].transfer_id, report);
  // The backend is scripted, so the test itself takes the transfer away after the cancel command;
  // the row has to disappear with it.
  log().files->remove_send(report);
  driver().run_until_idle();
  EXPECT_FALSE(find_label("Sending “report.pdf”"));
}

// A click may come in any frame: in the frame a row above the composer comes or goes (a file's
// upload ending on its own), the composer's buttons must already be where they are drawn.
TEST_F(ChatFrame, TheComposerStaysUnderThePointerInTheFrameARowAboveItComesOrGoes) {
  open_chat();
  driver().run_until_idle();
  const auto resting = find_label("Record a voice message");
  ASSERT_TRUE(resting) << testing::labels_text();
  const auto stays_in_place = [&](std::string_view change) {
    // Exactly one frame runs between the change and the check. Running until idle first would hide
    // a composer that jumps for one frame and then comes back.
    driver().run_frame();
    const auto now = find_label("Record a voice message");
    ASSERT_TRUE(now) << testing::labels_text();
    EXPECT_EQ(now->rect.min.y, resting->rect.min.y) << change;
    // Settles the window so that the next change starts from rest and is judged by its own first
    // frame.
    driver().run_until_idle();
  };
  const Uuid upload = Uuid::random_v4();
  log().files->add_send({"report.pdf", upload, chat, 30, 120});
  stays_in_place("a file's row came");
  log().files->remove_send(upload);
  stays_in_place("the file's row went");
}

TEST_F(ChatFrame, TheHeaderShowsTheTypingDotsBeforeWhoIsTypingAndOnlyThen) {
  open_chat();
  const Uuid boris = Uuid::random_v4();
  // The peer's name stands in the conversation list as well, so only labels that begin to the
  // right of that list are taken as the header's.
  const auto in_header = [](std::string_view text) -> std::optional<platform::ui::Label> {
    const auto list = platform::ui::panel_rect("conversations");
    for (const auto& label : platform::ui::frame_labels())
      if (label.text == text && label.rect.min.x > list->max.x) return label;
    return std::nullopt;
  };
  state().typing[chat] = {boris};
  driver().run_until_idle();
  const auto title = in_header("Boris Petrov");
  const auto typing = in_header("is typing…");
  ASSERT_TRUE(title && typing) << testing::labels_text();
  EXPECT_GE(typing->rect.min.x, title->rect.min.x + 22) << "the dots stand before the text";
  const platform::ui::Image picture = driver().read_back();
  // Reads red, green and blue only; four bytes per pixel, and alpha is left out of the comparison.
  const auto pixel = [&](int x, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4;
    return std::array{picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]};
  };
  const int left = int(title->rect.min.x), top = int(typing->rect.min.y), bottom = int(typing->rect.max.y);
  int painted = 0;
  // The strip of 22 points before the text is compared with its own top left corner, taken as
  // background. Three dots of radius 2.5 cover about 3 * 19.6 = 59 points in full, so more than 20
  // differing pixels allows for fading or blended dots but not for an empty strip.
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < left + 22; ++x) painted += pixel(x, y) != pixel(left, top);
  EXPECT_GT(painted, 20) << "three dots of radius 2.5";
  // With nobody typing, the line must start level with the title again; a shift would mean that
  // the room for the dots was kept.
  state().typing[chat].clear();
  state().online[chat] = {boris};
  driver().run_until_idle();
  const auto online = in_header("online");
  ASSERT_TRUE(online) << testing::labels_text();
  EXPECT_EQ(online->rect.min.x, title->rect.min.x);
}

TEST_F(ChatFrame, AShortConversationSitsAtTheBottomOfTheList) {
  chat = *Uuid::parse("6f1c2a4e-0000-4000-8000-000000000001");  // the avatar's colour stays the picture's
  open_chat();
  say(1, "Just one line", false, driver().clock().wall_now() - 1min);
  driver().run_until_idle();
  const auto message = find_label("Just one line");
  const auto field = find_label("Write a message...");
  ASSERT_TRUE(message && field) << testing::labels_text();
  // The distance from the message's lower edge to the composer's field; it must be positive, as
  // the two may not overlap, and below 100, as the message rests at the bottom.
  const float gap = field->rect.min.y - message->rect.max.y;
  EXPECT_GT(gap, 0);
  EXPECT_LT(gap, 100) << "the message stands just above the composer, not at the top";
  // The blank height put above a short list to push it down. A value over 300 shows that the
  // message is down there because of the spacer.
  const float spacer = state().message_list_spacer;
  EXPECT_GT(spacer, 300);
  // The spacer depends on the height of the content and is itself part of the list, so a mistake
  // could make it grow or swing from frame to frame. Three more frames must leave both the spacer
  // and the message where they were.
  driver().run_frames(3);
  EXPECT_EQ(state().message_list_spacer, spacer) << "settled after one frame";
  EXPECT_EQ(find_label("Just one line")->rect.min.y, message->rect.min.y);
  testing::expect_picture(driver().read_back(), "chat-short-conversation.png");

  // Ids go on from 2 because the first message has id 1. Sixty lines are taller than the window,
  // so the spacer must shrink to exactly zero or the list would scroll into blank space.
  for (std::int64_t id = 2; id <= 60; ++id) say(id, "line " + std::to_string(id), false, driver().clock().wall_now());
  driver().run_until_idle();
  EXPECT_EQ(state().message_list_spacer, 0) << "a long conversation needs no blank space";
}

TEST_F(ChatFrame, OnlyTheNewestTwoHundredUntilShowEarlier) {
  open_chat();
  const Time now = driver().clock().wall_now();
  // Times rise with the ids: message 1 is 299 minutes old and message 250 is 50 minutes old.
  for (int i = 1; i <= 250; ++i) say(i, "message " + std::to_string(i), false, now - std::chrono::minutes(300 - i));
  driver().run_until_idle();
  // Scrolling goes to what lies under the pointer, so it has to rest over the message list first.
  driver().move_mouse({700, 300});
  for (int i = 0; i < 40; ++i) driver().scroll({0, 100});
  driver().run_until_idle();
  // With 250 messages and the newest 200 shown, the first one shown is 250 - 200 + 1 = 51. The 50
  // left out are the number on the button.
  EXPECT_FALSE(find_label("message 50"));
  EXPECT_TRUE(find_label("message 51")) << testing::labels_text();
  ASSERT_TRUE(press_label("Show earlier (50)")) << testing::labels_text();
  driver().run_until_idle();
  // Each press raises the limit by another 200, so it becomes 400 although only 250 messages
  // exist; the button goes since nothing is left out.
  EXPECT_EQ(state().shown_message_counts[chat], 400u);
  EXPECT_FALSE(find_label("Show earlier (50)"));
}

TEST_F(ChatFrame, OnlyRowsNearTheViewAreLaidOutAndScrollingBringsTheRestBack) {
  open_chat();
  const Time now = driver().clock().wall_now();
  for (int i = 1; i <= 150; ++i) say(i, "message " + std::to_string(i), false, now - std::chrono::minutes(200 - i));
  // The first layout measures the new rows; the view reaches the list's end a few frames later.
  for (int i = 0; i < 6; ++i) driver().run_frame();
  // Counts the message rows that produced a label in the last frame, which tells how many were
  // laid out and not just how many exist.
  const auto laid_out = [] {
    int rows = 0;
    for (const auto& label : platform::ui::frame_labels()) rows += label.text.starts_with("message ");
    return rows;
  };
  EXPECT_TRUE(find_label("message 150")) << testing::labels_text();
  // The match is on the whole text, so "message 150" on the screen is not taken for "message 1".
  EXPECT_FALSE(find_label("message 1"));
  EXPECT_LT(laid_out(), 60) << "an 800-point window holds about twenty rows";
  // Keeps the lower edge of the newest message, to be compared after scrolling to the top and
  // back.
  const float list_height = platform::ui::find_label("message 150")->rect.max.y;
  driver().move_mouse({700, 300});
  for (int i = 0; i < 60; ++i) driver().scroll({0, 100});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("message 1")) << testing::labels_text();
  EXPECT_FALSE(find_label("message 150"));
  for (int i = 0; i < 60; ++i) driver().scroll({0, -100});
  driver().run_until_idle();
  ASSERT_TRUE(find_label("message 150"));
  // Rows outside the view take up space by a height that stands in for them. Were those heights
  // off, the sum over the list would change on the way and the last row would end up elsewhere;
  // one point is allowed for rounding.
  EXPECT_NEAR(find_label("message 150")->rect.max.y, list_height, 1) << "the stand-in heights kept the end in place";
}

TEST_F(ChatFrame, ReactionChipsAreTheQuickReactionsGivenInTheirOrderFromTheBuiltInPictures) {
  open_chat();
  say(1, "nice", false, driver().clock().wall_now());
  const Uuid other = Uuid::random_v4();
  // The thumb is given by two users, one of them the signed-in one, which makes the chip read 2
  // and turns a click on it into taking the reaction back. The fire emoji is not a quick reaction
  // and must get no chip.
  state().reactions[chat][1] = {{"🔥", {other}}, {"😢", {other}}, {"👍", {other, state().user_id}}};
  driver().run_until_idle();
  const auto thumbs = find_label("👍 2"), sad = find_label("😢 1");
  ASSERT_TRUE(thumbs && sad) << testing::labels_text();
  EXPECT_LT(thumbs->rect.min.x, sad->rect.min.x) << "in the quick reactions' order, not the map's";
  EXPECT_FALSE(find_label("🔥 1")) << "no quick reaction";
  EXPECT_TRUE(state().builtin_emoji_textures.contains("👍")) << "drawn from its picture";
  EXPECT_TRUE(state().builtin_emoji_textures.contains("😢"));
  testing::write_shot(driver(), "reaction-chips");
  // The pointer rests on the chip for one frame before the press, for the same reason as in
  // press_label.
  driver().move_mouse(thumbs->rect.center());
  driver().run_frame();
  driver().press();
  driver().release();
  ASSERT_EQ(sent<BackendCommand::SendReaction>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::SendReaction>()[0].emoji, "👍");
  EXPECT_FALSE(sent<BackendCommand::SendReaction>()[0].add) << "the user's own: taken back";
  driver().run_until_idle();
  // The user's own id has been taken out of the two, so the chip stays with the other user's
  // reaction and counts 1.
  EXPECT_TRUE(find_label("👍 1")) << testing::labels_text();
}

TEST_F(ChatFrame, TheMenuReactsWithTheBuiltInPicturesClosesAndOffersDeletingInRed) {
  open_chat();
  say(1, "mine", true, driver().clock().wall_now());
  driver().run_until_idle();
  const auto bubble = find_label("mine");
  ASSERT_TRUE(bubble) << testing::labels_text();
  driver().click(bubble->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  const auto remove = find_label("🗑 Delete");
  ASSERT_TRUE(remove) << testing::labels_text();
  // Looks for red only inside the entry's own rectangle, so red elsewhere in the window cannot
  // satisfy the check.
  EXPECT_GT(red_pixels(driver().read_back(), remove->rect), 10) << "in #E0616A";
  testing::write_shot(driver(), "bubble-menu");
  // No message here has a reaction and the texts hold no emoji, so the pictures loaded are exactly
  // those of the menu's quick reaction row.
  EXPECT_EQ(state().builtin_emoji_textures.size(), QUICK_REACTIONS.size()) << "the row's five pictures";
  ASSERT_TRUE(driver().click_label("❤️")) << testing::labels_text();
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::SendReaction>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::SendReaction>()[0].emoji, "❤️");
  // The user had not reacted to this message before, so the choice adds a reaction; compare the
  // chip test, where the same command takes one back.
  EXPECT_TRUE(sent<BackendCommand::SendReaction>()[0].add);
  EXPECT_FALSE(find_label("🗑 Delete")) << "the menu closed";
}

TEST_F(BubbleBodies, AForwardedStickerShowsWhoTheForwarderNamesAndAsksForItsPictureOnce) {
  open_chat();
  const Uuid server = Uuid::random_v4(), sticker = Uuid::random_v4();
  // The sticker's payload is wrapped in a forwarded message, so the bubble has to unwrap it before
  // it can see a sticker. The conversation is with another person than the name in the wrapper,
  // and the name shown must be the wrapper's.
  say(1, core::encode_forwarded(core::new_forwarded("Vera", core::sticker_payload(server, sticker, "cat"))), false,
      driver().clock().wall_now());
  driver().run_until_idle();
  // One frame more than needed to settle. The picture has not arrived, so a window that did not
  // remember its request would ask for it again here.
  driver().run_frame();
  EXPECT_TRUE(find_label("Forwarded from Vera")) << testing::labels_text();
  EXPECT_TRUE(find_label("🖼 :cat:")) << testing::labels_text();
  ASSERT_EQ(sent<BackendCommand::FetchStickerImage>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::FetchStickerImage>()[0].sticker_id, sticker);
}

TEST_F(BubbleBodies, AFailedDownloadOffersRetryWhichAsksForTheSameFile) {
  open_chat();
  const core::FileRef file = file_ref("notes.zip", "application/zip", 2048);
  // The failure is in place before the message is first drawn, so the bubble starts out in the
  // failed state and no download is under way.
  log().files->set_download(file.blob_id, backend::DownloadFailed{"timed out"});
  say(1, core::encode_file_ref(file), false, driver().clock().wall_now());
  driver().run_until_idle();
  EXPECT_TRUE(find_label("notes.zip")) << testing::labels_text();
  EXPECT_TRUE(find_label("2.0 KB")) << testing::labels_text();
  ASSERT_TRUE(press_label("Retry")) << testing::labels_text();
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::DownloadFile>().size(), 1u);
  // The blob id is random for each reference, so equal ids prove that the retry is for this very
  // file and not just one of the same name.
  EXPECT_EQ(sent<BackendCommand::DownloadFile>()[0].file.blob_id, file.blob_id);
  EXPECT_FALSE(find_label("Save")) << "no local copy: nothing to save";
}

TEST_F(BubbleBodies, ADownloadedPictureOpensTheViewerAndABrokenOneIsTriedOnce) {
  open_chat();
  const core::FileRef good = downloaded("sea.png", "image/png", png_bytes(40, 20));
  std::vector<std::uint8_t> damaged = png_bytes(40, 20);
  // Byte 1 belongs to the signature that opens every PNG, so changing it makes the file unreadable
  // as a picture while its size stays the same and still matches the reference.
  damaged[1] = 'X';
  const core::FileRef broken = downloaded("fake.png", "image/png", damaged);
  say(1, core::encode_file_ref(good), false, driver().clock().wall_now());
  say(2, core::encode_file_ref(broken), false, driver().clock().wall_now());
  settle_pictures();
  EXPECT_TRUE(state().image_textures.contains({chat, 1}));
  EXPECT_TRUE(find_label("⚠ could not show the photo")) << testing::labels_text();
  EXPECT_TRUE(state().failed_pictures.contains({chat, 2}));
  // Not read again: with the bytes mended on disk the remembered failure still stands.
  const auto mended = png_bytes(40, 20);
  // Overwrites the damaged copy under the same name with a good picture. If the window read the
  // file again, it would now succeed and a texture would appear for message 2.
  std::ofstream(files_dir / *core::local_copy_name(broken), std::ios::binary)
      .write(reinterpret_cast<const char*>(mended.data()), std::streamsize(mended.size()));
  driver().run_until_idle();
  EXPECT_TRUE(state().picture_decodes.empty()) << "no second decode";
  EXPECT_FALSE(state().image_textures.contains({chat, 2}));
  const auto photo = find_label("Photo");
  ASSERT_TRUE(photo) << testing::labels_text();
  driver().move_mouse(photo->rect.center());
  driver().run_frame();
  // The cursor is chosen by what the pointer rests on in a frame, so the pointer is moved and a
  // frame run before it is read.
  EXPECT_EQ(platform::ui::frame_cursor(), platform::ui::Cursor::ZoomIn) << "a click shows it larger";
  ASSERT_TRUE(press_label("Photo"));
  driver().run_frame();
  // The viewer is told the conversation and the message id, not the file, so the pair has to name
  // message 1.
  EXPECT_EQ(state().image_viewer, (std::pair{chat, std::int64_t{1}}));
}

// The window's picture threads held busy until dropped, so a decode asked meanwhile waits.
class HeldPictureThreads {
 public:
  // Posts one waiting task for each picture thread; with one fewer, a free thread would pick up
  // the decode that should wait. Every task holds its own copy of the shared future, so one signal
  // ends them all.
  HeldPictureThreads() {
    const std::shared_future<void> held = held_.get_future().share();
    for (std::size_t i = 0; i < kPictureThreads; ++i) boost::asio::post(picture_threads(), [held] { held.wait(); });
  }
  // Releases the waiting tasks without joining them. Their copies of the future keep the shared
  // state alive, so they may wake after the promise is gone.
  ~HeldPictureThreads() { held_.set_value(); }

 private:
  std::promise<void> held_;
};

TEST_F(BubbleBodies, ThumbnailsAreDecodedOffTheWindowThreadWhereAHostileOneIsRefused) {
  open_chat();
  // Builds a picture message that carries its thumbnail inside the reference. No copy of the full
  // file is put on disk, so only the thumbnail can be shown.
  const auto with_thumbnail = [&](std::string name, const std::vector<std::uint8_t>& thumb) {
    return core::new_file_ref(Uuid::random_v4(), common::Bytes(32, 7), std::move(name), "image/jpeg", 5000,
                              common::ByteView(thumb));
  };
  const core::FileRef plain = with_thumbnail("sea.jpg", tirna::testing::progressive_jpeg_with_empty_scans(16, 16, 0));
  // 300 empty scans, each a pass over the picture it claims for a decoder that goes on after a warning.
  const core::FileRef hostile =
      with_thumbnail("storm.jpg", tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 300));
  // Makes sure the thumbnail got into the reference; otherwise the last check would pass merely
  // because there was nothing to decode.
  ASSERT_TRUE(hostile.thumb);
  say(1, core::encode_file_ref(plain), false, driver().clock().wall_now());
  say(2, core::encode_file_ref(hostile), false, driver().clock().wall_now());
  // An entry may exist without a texture, so both are asked for: that the blob id is known and
  // that it holds a value.
  const auto shown = [&](const core::FileRef& file) {
    const auto found = state().thumbnail_textures.find(file.blob_id);
    return found != state().thumbnail_textures.end() && found->second.has_value();
  };
  {
    // While this object lives, no picture thread can decode anything. A thumbnail that appears
    // during these three frames can only have been decoded by the window's own thread. The closing
    // brace lets the threads go.
    const HeldPictureThreads held;
    for (int frame = 0; frame < 3; ++frame) driver().run_frame();
    EXPECT_FALSE(shown(plain)) << "a thumbnail was decoded on the window thread";
  }
  // Finished decodes are collected as frames run, so the loop keeps drawing until none is pending.
  // The limit is real time, since the threads do not follow the driver's clock.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!state().thumbnail_decodes.empty() && std::chrono::steady_clock::now() < deadline) driver().run_frame();
  // The check for the refused thumbnail means something only after this: with a decode still
  // pending, "not shown" could simply mean "not yet".
  ASSERT_TRUE(state().thumbnail_decodes.empty()) << "a decode never ended";
  EXPECT_TRUE(shown(plain));
  EXPECT_FALSE(shown(hostile));
}

TEST_F(BubbleBodies, EachSpoilerOfEachMessageIsUncoveredOnItsOwn) {
  open_chat();
  const Time now = driver().clock().wall_now();
  say(1, "||one|| and ||second||", false, now);
  say(2, "||one|| and ||second||", false, now);
  driver().run_until_idle();
  // The cover has one block for each letter: three for "one" and six for "second". Both messages
  // show the same covered text at first.
  const auto first = find_label("▒▒▒ and ▒▒▒▒▒▒");
  ASSERT_TRUE(first) << testing::labels_text();
  // Four points in from the left edge lies on the first covered word; the label's centre could
  // fall on the plain text or on the second spoiler.
  driver().move_mouse({first->rect.min.x + 4, first->rect.center().y});
  driver().run_frame();
  driver().press();
  driver().release();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("one and ▒▒▒▒▒▒")) << testing::labels_text();
  EXPECT_TRUE(find_label("▒▒▒ and ▒▒▒▒▒▒")) << "the same text in another message stays covered";
  // One click uncovers one spoiler out of the four in the two messages, so exactly one entry is
  // remembered.
  EXPECT_EQ(state().revealed_spoilers.size(), 1u);
}

TEST_F(BubbleBodies, ACustomEmojiOfTheChannelsServerIsAskedForOnceAndCodeIsLeftAlone) {
  const Uuid server = Uuid::random_v4(), party = Uuid::random_v4();
  open_chat();
  // An emoji's name is looked up among those of the server the conversation belongs to, so both
  // maps are needed before ":party:" means anything.
  state().channel_servers[chat] = server;
  state().server_emojis[server] = {{party, "party"}};
  // The name stands once in plain text and once inside backticks, together with a mention. The
  // code part must stay as typed, and only the plain one leads to a request.
  say(1, "let's :party: `:party: @boris`", false, driver().clock().wall_now());
  driver().run_until_idle();
  // An extra frame while the picture is still missing, to show that the request is not repeated.
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::FetchEmojiImage>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::FetchEmojiImage>()[0].emoji_id, party);
  // Without its picture the emoji reads as its name, and the code loses only its backticks.
  EXPECT_TRUE(find_label("let's :party: :party: @boris")) << testing::labels_text();
}

TEST_F(BubbleBodies, SaveAsksWhereUnderTheStrippedNameAndCopiesThereACancelSaysNothing) {
  auto dialog = std::make_shared<testing::FakeSaveDialog>();
  app().desktop.save_dialog = dialog;
  const auto chosen = profiles_.path() / "chosen.txt";
  open_chat();
  // The file name comes from the sender and tries to climb two folders up. Only its last part,
  // ".profile", may reach the dialog as a suggestion.
  say(1, core::encode_file_ref(downloaded("../../.profile", "text/plain", {'h', 'i'})), false,
      driver().clock().wall_now());
  driver().run_until_idle();

  dialog->answer = std::optional(chosen);
  ASSERT_TRUE(press_label("Save")) << testing::labels_text();
  driver().run_frame();
  ASSERT_EQ(dialog->requests.size(), 1u);
  EXPECT_EQ(dialog->requests[0].suggested_name, ".profile") << "no step out of the chosen folder";
  std::ifstream saved(chosen, std::ios::binary);
  // The saved bytes are read from the path the dialog gave, which shows that the copy went there
  // and not to the suggested name.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "hi");
  EXPECT_FALSE(state().status_is_error) << state().status;

  // The first save's result is removed so that the check for a missing file after the cancel can
  // fail if something is written after all.
  std::filesystem::remove(chosen);
  // The status is kept to compare with later, because a cancelled dialog must leave the earlier
  // message as it was and not replace it with one of its own.
  const std::string status = state().status;
  dialog->answer = std::optional<std::filesystem::path>();  // cancelled
  // The bubble shows the name as it was sent; only the suggestion for saving is stripped.
  const auto bubble = find_label("../../.profile");
  ASSERT_TRUE(bubble);
  driver().click(bubble->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  EXPECT_FALSE(find_label("📋 Copy text")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("💾 Save file")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_EQ(dialog->requests.size(), 2u) << "the menu asks the same dialog";
  EXPECT_FALSE(std::filesystem::exists(chosen));
  EXPECT_EQ(state().status, status);
  EXPECT_FALSE(state().status_is_error);
}

TEST_F(BubbleBodies, AFailedSaveIsToldUnderTheFilesButtonsInRedAndAMissingCopyGetsItsReason) {
  auto dialog = std::make_shared<testing::FakeSaveDialog>();
  app().desktop.save_dialog = dialog;
  // The parent folder does not exist, so the copy fails when its target is opened, after the
  // dialog has already answered.
  dialog->answer = std::optional(profiles_.path() / "no-such-folder" / "x.txt");
  open_chat();
  say(1, core::encode_file_ref(downloaded("notes.txt", "text/plain", {'h', 'i'})), false, driver().clock().wall_now());
  const core::FileRef gone = file_ref("gone.txt", "text/plain", 10);
  state().files->set_download(gone.blob_id, backend::DownloadGone{});
  say(2, core::encode_file_ref(gone), false, driver().clock().wall_now());
  driver().run_until_idle();

  ASSERT_TRUE(press_label("Save")) << testing::labels_text();
  driver().run_until_idle();
  // The reason after the prefix can differ between systems, so the label is found by its
  // beginning. The iterator points into the current frame's labels, which is why its last use
  // comes before the next click.
  const auto failure = std::find_if(platform::ui::frame_labels().begin(), platform::ui::frame_labels().end(), [](const platform::ui::Label& l) {
    return l.text.starts_with("could not save: ");
  });
  ASSERT_NE(failure, platform::ui::frame_labels().end()) << testing::labels_text();
  const auto save = find_label("Save", platform::ui::Role::Button);
  ASSERT_TRUE(save);
  // The message's top must lie below the button's bottom edge, with one point allowed for
  // rounding.
  EXPECT_GT(failure->rect.min.y, save->rect.max.y - 1) << "under the buttons";
  EXPECT_GT(red_pixels(driver().read_back(), failure->rect), 10) << "drawn in #DC5A5A";
  EXPECT_TRUE(state().status_is_error);
  // The same failure is told twice, in the bubble and in the status line, with the very same
  // words.
  EXPECT_EQ(state().status, failure->text);

  const auto bubble = find_label("gone.txt");
  ASSERT_TRUE(bubble);
  driver().click(bubble->rect.center(), platform::ui::MouseButton::Secondary);
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("💾 Save file")) << testing::labels_text();
  driver().run_until_idle();
  // The count is still the one from the first file: whether a copy exists is decided before the
  // user is asked for a place.
  EXPECT_EQ(dialog->requests.size(), 1u) << "no dialog without a copy to save";
  EXPECT_EQ(state().status, "could not save: the file is no longer available — ask to send it again");
}

TEST_F(BubbleBodies, Picture) {
  open_chat();
  UiState& s = state();
  const Time now = driver().clock().wall_now();
  const Uuid boris = Uuid::random_v4();
  // The forwarded text holds bold, code and a mention, so the picture also shows that formatting
  // works inside a forwarded message.
  say(1, core::encode_forwarded(core::new_forwarded("Vera", "the **plan** is in `plan.txt` @anna")), false, now - 9min);
  say(2, core::encode_file_ref(downloaded("sea.png", "image/png", png_bytes(360, 120))), true, now - 8min);
  const core::FileRef report = file_ref("report.pdf", "application/pdf", 123'456);
  // 61,728 of 123,456 bytes is exactly half, which draws the bubble of a download on its way.
  s.files->set_download(report.blob_id, backend::Downloading{61'728, 123'456});
  say(3, core::encode_file_ref(report), false, now - 7min);
  // The bytes are no real video; the bubble only needs a local copy of the stated size.
  say(4, core::encode_file_ref(downloaded("talk.mp4", "video/mp4", std::vector<std::uint8_t>(2048, 1))), false,
      now - 6min);
  say(5, "the ending: ||he was the gardener|| and ||no||", false, now - 5min);
  say(6, "read https://example.org/story first", false, now - 4min);
  // Every message gets a sender, and the preview further down carries the same id as the sender of
  // message 6.
  for (std::int64_t id = 1; id <= 6; ++id) s.message_senders[chat][id] = boris;
  link_preview::Preview preview;
  preview.url = "https://example.org/story";
  preview.site = "Example";
  preview.title = "A story";
  preview.description = "How it ended.";
  s.link_previews[chat][6] = {boris, preview};
  // Message 2 is a picture whose decode has to be finished before the shot, or the comparison
  // would depend on the speed of the threads.
  settle_pictures();
  testing::write_shot(driver(), "chat-rest-bodies");
  testing::expect_picture(driver().read_back(), "chat-bodies.png");
}

TEST_F(ChatFrame, Picture) {
  open_chat();
  UiState& s = state();
  const Time now = driver().clock().wall_now();
  // More than a full day back, so the first two messages fall on an earlier date than now,
  // whatever hour the clock shows.
  say(1, "Are we still on for tomorrow?", false, now - 26h);
  say(2, "Yes — at **seven**, by the station", true, now - 25h);
  say(3, "Great, see you there", false, now - 30min);
  say(4, "I'll bring the `tickets`", false, now - 29min);
  say(5, "Perfect", true, now - 5min);
  s.reply_links[chat][5] = 4;
  // One reaction is the user's own and the other comes from two other people, so the picture holds
  // both looks of a chip, with counts 1 and 2.
  s.reactions[chat][3]["👍"] = {s.user_id};
  s.reactions[chat][3]["❤️"] = {Uuid::random_v4(), Uuid::random_v4()};
  s.edited_messages[chat].insert(2);
  s.pinned_messages[chat] = 2;
  s.composer_text = "typing a draft";
  // The composer is drawn with a draft and a pending reply to message 3, besides the reply, edit
  // and pin marks on the messages themselves.
  s.reply_to = {chat, 3};
  driver().run_until_idle();
  testing::expect_picture(driver().read_back(), "chat-view.png");
}

// The editor's field grows with the room it is given: an own bubble that kept its right-hand
// placement crept left frame after frame, and a click on Save landed on Cancel.
TEST_F(ChatFrame, AnOwnBubblesEditorStaysInPlaceAndSaveSendsTheEdit) {
  open_chat();
  say(1, "hello boris", true, driver().clock().wall_now());
  driver().run_until_idle();
  // Starts the edit directly instead of through the menu. The empty lambda swallows any command
  // this step might send, so the log later holds only what the Save button causes.
  apply_bubble_action(state(), chat, 1, BubbleAction{BubbleAction::StartEdit{}}, [](BackendCommand) {});
  driver().run_until_idle();
  const auto editor = find_label("hello boris", platform::ui::Role::TextField);
  ASSERT_TRUE(editor) << testing::labels_text();
  driver().click(editor->rect.center());
  driver().key(platform::ui::Key::End);
  driver().type_text(", again");
  // The position is taken before the five frames and used for the click after them. A creeping
  // bubble would show in the comparison, and the click would also miss the button.
  const auto save = find_label("Save");
  ASSERT_TRUE(save);
  driver().run_frames(5);
  EXPECT_EQ(find_label("Save")->rect.min.x, save->rect.min.x);
  driver().click(save->rect.center());
  driver().run_frame();
  const auto edits = sent<BackendCommand::EditMessage>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].text, "hello boris, again");
  // The message's text changes in the state together with the command, so the bubble does not go
  // on showing the old words.
  EXPECT_EQ(state().messages[chat][0].text, "hello boris, again");
}

// Voice notes with the test tone as the microphone and a speaker that drops what it is given.
class VoiceNotes : public BubbleBodies {
 protected:
  // The variable is set ahead of the base fixture, so anything that reads it while the window
  // starts up already finds it.
  void SetUp() override {
    ::setenv("TIRNA_VOICE_TEST_TONE", "1", 1);
    BubbleBodies::SetUp();
  }
  // The environment belongs to the whole process; left set, the variable would give the test tone
  // to later tests as well.
  void TearDown() override { ::unsetenv("TIRNA_VOICE_TEST_TONE"); }
  // Frames until the recording holds `samples` (the tone comes in real time).
  bool record_until(std::size_t samples) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      driver().run_frame();
      if (state().recording && state().recording->samples.size() >= samples) return true;
      std::this_thread::sleep_for(5ms);  // a pause between polls, not a wait
    }
    return false;
  }
};

TEST_F(VoiceNotes, ADownloadedNotePlaysItsLengthAndAnotherStillDownloadingShowsItsState) {
  open_chat();
  // 96,000 samples last two seconds, as the duration checked below shows, so the rate is 48,000
  // per second.
  std::vector<std::int16_t> tone(96000);
  // A square wave: 48 samples up and 48 down make a period of 96, which is 500 Hz at this rate.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::int16_t(i % 96 < 48 ? 3000 : -3000);
  const auto webm = core::voice::encode_voice_message(tone);
  ASSERT_TRUE(webm.has_value());
  const core::FileRef note = downloaded("Voice message (0:02).webm", "audio/webm", *webm);
  const Time now = driver().clock().wall_now();
  say(1, core::encode_file_ref(note), false, now - 1min);
  // This reference has no local copy, so there is nothing to play and its length must not be
  // offered yet.
  say(2, core::encode_file_ref(file_ref("Voice message (0:05).webm", "audio/webm", 4000)), true, now);
  driver().run_until_idle();
  ASSERT_TRUE(find_label("🎤 0:02")) << testing::labels_text();
  EXPECT_FALSE(find_label("🎤 0:05"));  // not here yet: its download state instead

  ASSERT_TRUE(press_label("Listen"));
  driver().run_frame();
  ASSERT_TRUE(state().voice_playback) << state().status;
  EXPECT_NEAR(state().voice_playback->duration, 2.0f, 0.02f);  // less the codec's pre-skip
  EXPECT_TRUE(find_label("Pause"));
  driver().advance(1s);
  driver().run_frame();
  // One second into a note of about two gives a progress of a half.
  EXPECT_NEAR(*voice_progress(state(), chat, 1, driver().clock().now()), 0.5f, 0.01f);
  testing::write_shot(driver(), "chat-voice-playing");
  // Now 2.2 seconds have passed on the driver's clock, more than the note's length, yet playback
  // must not be closed or its end would be cut off.
  driver().advance(1200ms);
  driver().run_frame();
  EXPECT_TRUE(state().voice_playback);  // the last blocks still on their way to the speaker
  // At 2.4 seconds the tail is over as well and the playback is dropped.
  driver().advance(200ms);
  driver().run_frame();
  EXPECT_FALSE(state().voice_playback);
  // The button is drawn from the state, so one more frame is run after playback ends before
  // "Listen" is looked for.
  driver().run_frame();
  EXPECT_TRUE(find_label("Listen"));

  // Pause stops it at once.
  ASSERT_TRUE(press_label("Listen"));
  driver().run_frame();
  ASSERT_TRUE(state().voice_playback);
  ASSERT_TRUE(press_label("Pause"));
  driver().run_frame();
  EXPECT_FALSE(state().voice_playback);
}

TEST_F(VoiceNotes, TheMicrophoneRecordsTheToneAndSendSendsIt) {
  open_chat();
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Record a voice message")) << testing::labels_text();
  driver().run_frame();
  ASSERT_TRUE(state().recording) << state().status;
  EXPECT_TRUE(find_label("Recording 0:00")) << testing::labels_text();
  EXPECT_FALSE(find_label("Write a message..."));
  // 24,000 samples are half a second of tone at 48,000 per second, enough to tell a real recording
  // from an empty one.
  ASSERT_TRUE(record_until(24000));
  // Moves only the driver's clock. The label reads 1:05 although far fewer samples were recorded,
  // so the time shown comes from that clock and not from the sample count.
  driver().advance(65s);
  driver().run_frame();
  EXPECT_TRUE(find_label("Recording 1:05"));
  testing::write_shot(driver(), "chat-voice-recording");
  ASSERT_TRUE(driver().click_label("Send"));
  driver().run_frame();
  EXPECT_FALSE(state().recording);
  const auto notes = sent<BackendCommand::SendVoiceMessage>();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].conversation, chat);
  // At least, not exactly: the tone keeps coming while the frames between the check and the Send
  // click are run.
  ASSERT_GE(notes[0].samples.size(), 24000u);
  EXPECT_NE(*std::max_element(notes[0].samples.begin(), notes[0].samples.end()), 0);  // the tone, not silence
  EXPECT_TRUE(find_label("Write a message..."));
}

TEST_F(VoiceNotes, ARecordingInAnotherConversationIsThrownAwayOnlyAfterAsking) {
  const Uuid other = Uuid::random_v4();
  // Signs in by hand instead of through open_chat because this test needs two conversations to
  // switch between.
  sign_in({{chat, "boris"}, {other, "vera"}});
  state().help_open = false;
  state().selected_conversation = chat;
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Record a voice message"));
  driver().run_frame();
  ASSERT_TRUE(state().recording);
  // Switching away neither ends the recording nor sends it; it goes on belonging to the first
  // conversation.
  state().selected_conversation = other;
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Write a message..."));  // the other conversation's composer stays
  // A recording already exists elsewhere, so this click opens a question and does not start a new
  // one at once.
  ASSERT_TRUE(driver().click_label("Record a voice message"));
  driver().run_until_idle();
  testing::write_shot(driver(), "chat-voice-replace-recording");
  ASSERT_TRUE(driver().click_label("Keep recording")) << testing::labels_text();
  driver().run_until_idle();
  ASSERT_TRUE(state().recording);
  // Keeping leaves the old recording with its conversation, and the pending question is cleared so
  // that it does not come up again by itself.
  EXPECT_EQ(state().recording->conversation, chat);
  EXPECT_FALSE(state().recording_replace_for);

  // After the refusal the button must ask anew, which shows that the earlier answer was not
  // remembered.
  ASSERT_TRUE(driver().click_label("Record a voice message"));
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Throw it away and record here")) << testing::labels_text();
  driver().run_frame();
  ASSERT_TRUE(state().recording);
  // The new recording belongs to the conversation now open. The old one was dropped and no voice
  // message was sent for either.
  EXPECT_EQ(state().recording->conversation, other);
  EXPECT_TRUE(sent<BackendCommand::SendVoiceMessage>().empty());
}

}  // namespace
}  // namespace tirna::gui::chat_tests

/*
 * Drives the dialogs that lie over the chat: the picture viewer, forwarding, reporting and the
 * question before call encryption is turned off. A dialog is open while its optional field in the
 * state is set, so tests open one by setting the field and see it closed by the field being empty.
 * Between steps they run frames, because clicks look for labels that a frame has drawn. What a
 * dialog did is then read from the state, the sent commands or the fake save dialog.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "frame/dialogs.hpp"
#include "gui_test_support.hpp"
#include "text/preview.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::frame_tests {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;
using backend::BackendEvent;

TEST(ImageViewer, APictureTakesAtMost85PercentOfTheWidthOr80OfTheHeightAndThreeTimesItsSize) {
  const struct {
    ui::Vec2 picture, shown;
  } cases[] = {
      {{100, 100}, {300, 300}},     // enlarged three times at most
      {{4000, 1000}, {1020, 255}},  // 0.85 × 1200 / 4000 is the smaller factor
      {{1000, 4000}, {160, 640}},   // 0.8 × 800 / 4000
      {{1200, 800}, {960, 640}},
  };
  for (const auto& c : cases) {
    const ui::Vec2 shown = viewer_picture_size(c.picture, {1200, 800});
    EXPECT_NEAR(shown.x, c.shown.x, 0.01) << c.picture.x << "x" << c.picture.y;
    EXPECT_NEAR(shown.y, c.shown.y, 0.01) << c.picture.x << "x" << c.picture.y;
  }
}

// The size of 4 matches the four bytes "PNG!" that a test below writes as the local copy.
std::string file_payload(std::string name, std::string mime, const Uuid& blob) {
  return core::encode_file_ref(core::new_file_ref(blob, common::Bytes(32, 7), std::move(name), std::move(mime), 4, {}));
}

// The signed-in user is "anna", and so is the name of the third conversation, which is a server
// channel. Boris's conversation holds message 1, the user's own with its marker, and message 2
// from the other side; Vera's holds none.
class Dialogs : public testing::AppTest {
 protected:
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4(), channel = Uuid::random_v4();
  const Uuid boris_id = Uuid::random_v4();
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{boris, "boris"}, {vera, "vera"}, {channel, "anna"}});
    // This entry is what makes the conversation a server channel, for the list of forward targets
    // as well as for the wording of a report.
    state().channel_servers[channel] = Uuid::random_v4();
    state().help_open = false;
    state().messages[boris] = {{1, std::string(backend::kOwnMarker) + "mine", true}, {2, "theirs", false}};
    // Drops the commands recorded during set-up, so sent<>() counts only what the test itself
    // causes.
    log().commands.clear();
  }
  void frames() { driver().run_until_idle(); }
  // A decoded picture for message `id` of boris's conversation, shown in the viewer.
  void view_picture(std::int64_t id) {
    // The texture has to be in the state before a frame runs, since the viewer closes at once for
    // a message without one. The colours fit a byte: x reaches 159 and y × 2 reaches 198.
    std::vector<std::uint8_t> gradient;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) gradient.insert(gradient.end(), {std::uint8_t(x), std::uint8_t(y * 2), 180, 255});
    auto texture = ui::Texture::create(160, 100, gradient);
    ASSERT_TRUE(texture.has_value());
    state().image_textures.insert_or_assign(std::pair{boris, id}, std::move(*texture));
    state().image_viewer.emplace(boris, id);
    frames();
  }
  // The test and the app share the dialog, so a test can change the answer between clicks and read
  // the requests made so far.
  std::shared_ptr<testing::FakeSaveDialog> save_dialog() {
    auto dialog = std::make_shared<testing::FakeSaveDialog>();
    app().desktop.save_dialog = dialog;
    return dialog;
  }
};

TEST_F(Dialogs, SavedMessagesIsTheOwnConversationThatIsNoServerChannel) {
  // Saved Messages always takes the first row, here with the nil id, and the three conversations
  // follow in their order.
  auto rows = forward_targets(state());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].conversation, Uuid()) << "no own conversation yet: made when forwarded to";
  EXPECT_EQ(rows[0].label, "★ Saved Messages");
  EXPECT_EQ(rows[3].conversation, channel);
  EXPECT_EQ(rows[3].label, "anna") << "a channel named like the user is no Saved Messages";

  const Uuid own = Uuid::random_v4();
  // The name matches the user's whatever its case. The conversation moves into the first row and
  // is not listed a second time, so there are still four rows.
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
  // Setting forward_source again below therefore finds the three targets still ticked.
  // open_forward_dialog(), used in a later test, clears them.
  EXPECT_EQ(state().forward_selection.size(), 3u);

  state().forward_source.emplace(boris, 1);
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  const auto sent_forwards = sent<BackendCommand::ForwardMessage>();
  ASSERT_EQ(sent_forwards.size(), 3u);
  for (const auto& f : sent_forwards) {
    // The own marker is taken off before sending, and an own message names the user as its author.
    EXPECT_EQ(f.text, "mine");
    EXPECT_EQ(f.from, "anna");
    EXPECT_EQ(f.source, boris);
  }
  EXPECT_TRUE(state().forward_selection.empty());
  EXPECT_FALSE(state().forward_source);
}

TEST_F(Dialogs, AnotherUsersMessageGoesWithTheNameOnlyWhenItsSenderIsKnown) {
  // Sending clears the ticks, so vera is ticked again for the second round below.
  state().forward_selection.insert(vera);
  state().forward_source.emplace(boris, 2);
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  // Senders are kept by conversation and message id. With this entry and a display name the second
  // forward carries both name and id; the first went out with neither.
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

// Each target lacks what it needs: message 1 has no texture, 99 does not exist in the
// conversation, and Vera's has no messages. A single frame must be enough to close all three.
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
  // 2 × 2 pixels of four bytes make 16.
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

TEST_F(Dialogs, TheViewerSavesTheLocalCopyUnderItsRealTypeAndSaysWhenItCannot) {
  const Uuid png_blob = Uuid::random_v4(), pdf_blob = Uuid::random_v4();
  // The local copies, in the files folder under the names the downloads give them.
  const auto files = profiles_.path() / "files";
  std::filesystem::create_directories(files);
  // Points the file registry at the folder in which the copies are written next. Saving finds a
  // copy there by the name that local_copy_name() makes from the record.
  log().files->set_dir(files);
  const std::string png = file_payload("cat.png", "image/png", png_blob), pdf = file_payload("a.pdf", "application/pdf", pdf_blob);
  for (const std::string& payload : {png, pdf})
    std::ofstream(files / *core::local_copy_name(*core::parse_file_ref(payload)), std::ios::binary) << "PNG!";
  state().messages[boris].push_back({3, std::string(backend::kOwnMarker) + png, true});
  state().messages[boris].push_back({4, pdf, false});
  const auto dialog = save_dialog();
  const auto chosen = profiles_.path() / "saved.png";
  // What the fake dialog gives back as the user's choice; it is replaced below by a path that
  // cannot be written.
  dialog->answer = std::optional(chosen);

  view_picture(3);
  ASSERT_TRUE(ui::find_label("Close", ui::Role::Button)) << testing::labels_text();
  testing::write_shot(driver(), "image-viewer");
  ASSERT_TRUE(driver().click_label("💾 Save"));
  frames();
  ASSERT_EQ(dialog->requests.size(), 1u) << "the own marker is taken off before the text is read";
  // The suggestion is a general name with the picture's extension, not the "cat.png" of the
  // record.
  EXPECT_EQ(dialog->requests[0].suggested_name, "photo.png");
  ASSERT_EQ(dialog->requests[0].filters.size(), 1u);
  EXPECT_EQ(dialog->requests[0].filters[0].name, "PNG");
  EXPECT_EQ(dialog->requests[0].filters[0].extension, "png");
  std::ifstream saved(chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "PNG!");
  EXPECT_TRUE(state().image_viewer) << "saving leaves the viewer open";
  EXPECT_FALSE(state().status_is_error) << state().status;

  // The folder does not exist, so the write fails after the dialog was answered. The failure must
  // reach the status line as an error.
  dialog->answer = std::optional(profiles_.path() / "no-such-folder" / "x.png");
  ASSERT_TRUE(driver().click_label("💾 Save"));
  frames();
  EXPECT_TRUE(state().status.starts_with("could not save the photo: ")) << state().status;
  EXPECT_TRUE(state().status_is_error);

  // Message 4 has a texture, so the viewer opens, but its record is a PDF. The count stays at the
  // two requests of the earlier saves because no dialog is asked for.
  view_picture(4);  // a file that is no picture cannot be saved from here
  ASSERT_TRUE(driver().click_label("💾 Save"));
  frames();
  EXPECT_EQ(dialog->requests.size(), 2u);
  ASSERT_TRUE(driver().click_label("Close"));
  frames();
  EXPECT_FALSE(state().image_viewer);
}

TEST_F(Dialogs, ForwardingStartsWithNothingTickedAndCannotGoNowhere) {
  state().forward_selection.insert(vera);  // left from an earlier dialog
  // Opening through this function empties the selection, so a target ticked for another message is
  // not sent to by mistake.
  open_forward_dialog(state(), boris, 2);
  frames();
  EXPECT_TRUE(state().forward_selection.empty());
  const auto forward = ui::find_label("Forward", ui::Role::Button);
  ASSERT_TRUE(forward);
  EXPECT_FALSE(forward->enabled);
  // The label is still found, so the click itself succeeds, but the disabled button sends nothing
  // and leaves the dialog open.
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  EXPECT_TRUE(sent<BackendCommand::ForwardMessage>().empty());
  EXPECT_TRUE(state().forward_source);
  ASSERT_TRUE(driver().click_label("★ Saved Messages"));
  ASSERT_TRUE(driver().click_label("vera"));
  frames();
  ASSERT_TRUE(driver().click_label("Forward"));
  frames();
  const auto forwards = sent<BackendCommand::ForwardMessage>();
  ASSERT_EQ(forwards.size(), 2u);
  UuidSet targets;
  for (const auto& f : forwards) targets.insert(f.target);
  EXPECT_EQ(targets, (UuidSet{Uuid(), vera})) << "Saved Messages not made yet goes as the nil id";
}

TEST_F(Dialogs, AReportShowsAndSendsThePreviewAndOnlyItsButtonsCloseIt) {
  const std::string payload = file_payload("a.pdf", "application/pdf", Uuid::random_v4());
  state().messages[boris].push_back({5, payload, false});
  state().report_target.emplace(boris, 5);
  frames();
  const std::string preview = message_preview(payload);
  // If the preview equalled the raw record, the checks below could not tell which of the two was
  // shown and sent.
  ASSERT_NE(preview, payload);
  EXPECT_TRUE(ui::find_label(preview)) << testing::labels_text();
  driver().key(ui::Key::Escape);
  frames();
  // Neither Escape nor a click outside may drop a report; the dialog must still be there for its
  // own button.
  driver().click({5, 5});  // the backdrop
  frames();
  ASSERT_TRUE(state().report_target);
  ASSERT_TRUE(driver().click_label("Send report"));
  frames();
  const auto reports = sent<BackendCommand::SendReport>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, preview);
  EXPECT_FALSE(state().report_target);
}

TEST_F(Dialogs, AReportNamesWhoWillSeeIt) {
  // The same dialog is tried for both audiences: a message in a server channel goes to that
  // server's moderators, one in a private conversation to the node administrator.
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
  // The field holds the conversation whose call is meant, and it ends up in the command. Unlike
  // forwarding and reporting, this question may be left with Escape, which counts as no.
  state().voice_off_confirm = boris;
  frames();
  driver().key(ui::Key::Escape);
  frames();
  EXPECT_FALSE(state().voice_off_confirm);
  EXPECT_TRUE(sent<BackendCommand::SetCallEncryption>().empty());

  state().voice_off_confirm = boris;
  frames();
  ASSERT_TRUE(driver().click_label("Cancel"));
  frames();
  EXPECT_FALSE(state().voice_off_confirm);

  state().voice_off_confirm = boris;
  frames();
  ASSERT_TRUE(driver().click_label("Turn off")) << testing::labels_text();
  frames();
  // Exactly one command after three openings shows that Cancel sent none either.
  ASSERT_EQ(sent<BackendCommand::SetCallEncryption>().size(), 1u);
  EXPECT_FALSE(sent<BackendCommand::SetCallEncryption>()[0].encrypted);
  EXPECT_EQ(sent<BackendCommand::SetCallEncryption>()[0].conversation, boris);
}

}  // namespace
}  // namespace tirna::gui::frame_tests

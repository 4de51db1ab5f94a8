// The file commands through BackendHandle against the test node: Ann sends a file, a photo and a
// voice note, Bob downloads them; a send cancelled between two parts; a download that fails and
// resumes; pictures that must not be decoded; the commands before any sign-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "files_test_support.hpp"
#include "media_test_support.hpp"
#include "tasks/delete_local_file.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/testnode/fault.hpp"

namespace tirna::backend::testing::files_tests {
namespace {

using C = BackendCommand;

// Looks a file up by name because sends started together need not finish in order. The pointer
// goes into the given list and is good while that list is unchanged; null means that no file has
// the name.
const core::FileRef* named(const std::vector<SentFileEvents>& sent, std::string_view name) {
  const auto found =
      std::find_if(sent.begin(), sent.end(), [&](const SentFileEvents& one) { return one.file.name == name; });
  return found == sent.end() ? nullptr : &found->file;
}

// A name the backend gives, in the language it runs in.
std::string shown(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  // Formats through the same catalogue and current language as the backend, so the comparison does
  // not depend on the language of the machine.
  return i18n::format_message(i18n::current_language(), id, args);
}

// Goes one level deep and gives the names in no set order, so callers count them or check each
// one.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Sends three kinds of file at once and compares bytes where there is an original to compare with.
// The photo is re-encoded on the way, so its measurements are checked instead.
TEST_F(FilesTest, AFileAPhotoAndAVoiceNoteReachBobWhoDownloadsThemIntact) {
  // The odd 77 bytes leave a short last chunk after two whole ones of 1 MiB, so a size rounded to
  // whole chunks would show.
  const auto report = write_file("report.pdf", 2 * MiB + 77);
  const auto photo = write_file("holiday.png", png_of(solid(3000, 1000, 4, {10, 200, 30, 0})));
  ann_->send(C::SendFile{conversation_, report});
  ann_->send(C::SendPhoto{conversation_, photo});
  ann_->send(C::SendVoiceMessage{conversation_, std::vector<std::int16_t>(48'001, 1200)});
  const auto sent = sent_files(*ann_, 3);

  const core::FileRef* file = named(sent, "report.pdf");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mime, "application/pdf");
  EXPECT_EQ(file->size, 2 * MiB + 77);
  EXPECT_FALSE(file->thumb.has_value());
  // The photo goes under a name from the catalogue, so holiday.png, the name on ann's disk, is not
  // sent along.
  const core::FileRef* picture = named(sent, shown("gui-backend-spawn-backend-7"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->mime, "image/jpeg");
  ASSERT_TRUE(picture->thumb_bytes().has_value());
  EXPECT_EQ(read_jpeg(*picture->thumb_bytes()).width, 160);
  const core::FileRef* voice = named(sent, shown("gui-backend-prepare-voice-message-1", {{"tirna_client_core", "0:02"}}));
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->mime, "audio/webm");

  EXPECT_EQ(read_file(downloaded_by_bob(*file)), read_file(report));
  const auto bobs_photo = read_jpeg(read_file(downloaded_by_bob(*picture)));
  // The longer side is brought down to 2560 and the other follows: 1000 × 2560 / 3000 = 853.3, so
  // 853.
  EXPECT_EQ(bobs_photo.width, 2560);
  EXPECT_EQ(bobs_photo.height, 853);
  const auto bobs_voice = read_file(downloaded_by_bob(*voice));
  // The note was encoded inside the backend and has no source file, so bob's bytes are compared
  // with the copy ann's side kept.
  EXPECT_EQ(bobs_voice, read_file(*core::existing_local_copy(files_dir("ann"), *voice)));
  EXPECT_TRUE(files_of(*ann_).outgoing_sends(conversation_).empty());

  // Both folders are the owner's alone, named by blob and key, never by a reference's name; no
  // temporary file of the in-memory sends is left.
  for (const auto* profile : {"ann", "bob"}) {
    EXPECT_EQ(mode_of(files_dir(profile)), std::filesystem::perms::owner_all) << profile;
    const auto names = names_in(files_dir(profile));
    // One copy for each of the three files, on the sender's side as well as the receiver's.
    EXPECT_EQ(names.size(), 3u) << profile;
    for (const auto& name : names) {
      EXPECT_EQ(mode_of(files_dir(profile) / name),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << name;
      EXPECT_FALSE(name.ends_with(".out") || name.ends_with(".part") || name.ends_with(".pdf")) << name;
    }
  }

  // A file already there is not fetched again, and no row is made for it.
  const auto asked = node_.requests().size();
  bob_->send(C::DownloadFile{*file});
  // The marker's answer comes after the download command has been handled, so a missing row and an
  // unchanged request count are real results and not just early ones.
  bob_->send(marker_command());
  bob_->wait_until(is_marker_answer);
  EXPECT_FALSE(files_of(*bob_).progress(file->blob_id).has_value());
  EXPECT_EQ(node_.requests().size(), asked);
}

TEST_F(FilesTest, ASendCancelledBetweenTwoPartsEndsWithoutAWordAndDeletesItsBlob) {
  // Holds the upload at a known point, so that the cancel surely arrives while the send is under
  // way.
  node_.hold_blob_part(1);
  ann_->send(C::SendFile{conversation_, write_file("big.bin", 3 * MiB)});
  ASSERT_TRUE(node_.wait_for_held_part(kEventLimit));
  // The row has to be read while the part is held: it carries the send_id that the cancel needs,
  // and it goes away once the send ends.
  const auto rows = files_of(*ann_).outgoing_sends(conversation_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().name, "big.bin");
  EXPECT_EQ(rows.front().total, 3 * MiB);
  ann_->send(C::CancelFileSend{rows.front().send_id});
  // Waiting for the marker before the part is let go makes sure that the cancel has been taken in.
  // Otherwise the rest of the upload could finish first.
  ann_->send(marker_command());
  ann_->wait_until(is_marker_answer);
  node_.release_blob_parts();

  // A cancelled send gives no event, so its end can be seen only in the redraws and the missing
  // row.
  ASSERT_TRUE(ann_->wait_for_redraws_until([&] { return files_of(*ann_).outgoing_sends(conversation_).empty(); }));
  // The next send goes through, and nothing was said of the cancelled one.
  ann_->send(C::SendFile{conversation_, write_file("small.txt", 10)});
  const auto sent = sent_files(*ann_, 1);
  EXPECT_EQ(sent.front().file.name, "small.txt");
  EXPECT_EQ(sent.front().file.mime, "text/plain");
  const auto requests = node_.requests();
  // One deletion in all: the cancelled blob is removed from the node and the blob of the second
  // send is left alone.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& seen) { return seen.method == "DELETE" && seen.target.starts_with("/v1/blobs/"); }),
            1);
  // The one file left is the copy of small.txt; the cancelled send leaves nothing on disk.
  EXPECT_EQ(names_in(files_dir("ann")).size(), 1u);
}

TEST_F(FilesTest, ADownloadThatFailsIsRetriedFromItsLastWholeRange) {
  // Nine chunks: the first range holds eight, the second one.
  const auto source = write_file("nine.bin", 9 * MiB);
  ann_->send(C::SendFile{conversation_, source});
  const core::FileRef file = sent_files(*ann_, 1).front().file;

  const std::string blob = "/v1/blobs/" + file.blob_id.to_string();
  // Faults are used up in order, one for each GET. This one has no delay and just lets the first
  // range pass, so that the refusal below falls on the second.
  node_.add_fault(blob, testnode::Fault::late_head(std::chrono::milliseconds(0)).only("GET"));
  node_.add_fault(blob, testnode::Fault::refuse(403, R"({"code":"forbidden"})").only("GET"));
  bob_->send(C::DownloadFile{file});
  // Declared outside the condition so that the state which ended the wait can be looked at
  // afterwards. It stays empty until the download has a row.
  std::optional<DownloadState> state;
  ASSERT_TRUE(bob_->wait_for_redraws_until([&] {
    state = files_of(*bob_).progress(file.blob_id);
    return state && std::holds_alternative<DownloadFailed>(*state);
  }));
  EXPECT_FALSE(std::get<DownloadFailed>(*state).text.empty());
  const auto partial = files_dir("bob") / core::partial_copy_name(*core::local_copy_name(file));
  // Eight chunks of 1 MiB, the whole first range; nothing of the refused range is in the file.
  EXPECT_EQ(std::filesystem::file_size(partial), 8 * MiB);
  EXPECT_EQ(mode_of(partial), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // "Retry": a new start replaces the failure and asks only for what is missing.
  EXPECT_EQ(read_file(downloaded_by_bob(file)), read_file(source));
  // Collects the range of each GET for this blob in the order the node saw them; a request without
  // the header would give an empty text.
  std::vector<std::string> ranges;
  for (const auto& seen : node_.requests()) {
    if (seen.method == "GET" && seen.target == blob) ranges.push_back(seen.header("range").value_or(""));
  }
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_TRUE(ranges[0].starts_with("bytes=0-"));
  // The refused request and the retry ask for the same bytes, so the retry went on from the end of
  // the first range. Three requests in all means that range was not fetched twice.
  EXPECT_EQ(ranges[1], ranges[2]);
  EXPECT_FALSE(ranges[2].starts_with("bytes=0-"));
  EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(FilesTest, ABlobTheNodeNoLongerHoldsIsGoneAndNotAskedForAgain) {
  ann_->send(C::SendFile{conversation_, write_file("old.txt", 100)});
  const core::FileRef file = sent_files(*ann_, 1).front().file;
  const std::string blob = "/v1/blobs/" + file.blob_id.to_string();
  // The fault answers one GET. A second request would meet a node that still has the blob, so the
  // later count and state would both give it away.
  node_.add_fault(blob, testnode::Fault::refuse(404, R"({"code":"not_found"})").only("GET"));
  bob_->send(C::DownloadFile{file});
  ASSERT_TRUE(bob_->wait_for_redraws_until([&] {
    const auto state = files_of(*bob_).progress(file.blob_id);
    return state && std::holds_alternative<DownloadGone>(*state);
  }));
  // Counts requests of every method to the blob's path, so it is useful just as a comparison
  // before and after.
  const auto asked = [&] {
    const auto requests = node_.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const auto& seen) { return seen.target == blob; });
  };
  const auto before = asked();
  bob_->send(C::DownloadFile{file});
  bob_->send(marker_command());
  bob_->wait_until(is_marker_answer);
  EXPECT_EQ(asked(), before);
  EXPECT_TRUE(std::holds_alternative<DownloadGone>(*files_of(*bob_).progress(file.blob_id)));
}

TEST_F(FilesTest, AHugePictureIsRefusedBeforeDecodingAndAFileOfItGoesWithoutAThumbnail) {
  // A header of 40,000 × 40,000 pixels in a file of a few bytes.
  const auto huge = write_file("huge.png", handmade_png(40'000, 40'000, 8, 6, {}));
  ann_->send(C::SendPhoto{conversation_, huge});
  const auto refused = ann_->next_as<BackendEvent::Error>();
  EXPECT_EQ(refused.text.id(), "gui-backend-spawn-backend-8");
  EXPECT_EQ(refused.text.cause()->id(), "gui-backend-decode-image-2");

  // The same picture sent as a file needs no decoding except for its thumbnail, so the send goes
  // on and just the thumbnail is left out.
  ann_->send(C::SendFile{conversation_, huge});
  const auto sent = sent_files(*ann_, 1);
  EXPECT_EQ(sent.front().file.mime, "image/png");
  EXPECT_FALSE(sent.front().file.thumb.has_value());
}

TEST_F(FilesTest, APhotoThatCannotBePreparedIsReportedAndNothingIsSent) {
  struct Case {
    BackendCommand command;
    // The English reason expected after the common beginning of the message.
    std::string cause;
  };
  std::vector<Case> cases;
  cases.push_back({C::SendPhoto{conversation_, folder_.path() / "missing.jpg"}, "No such file or directory"});
  cases.push_back({C::SendPhoto{conversation_, write_file("not-a-picture.jpg", 100)},
                   english(common::Error::message("gui-backend-decode-image-1"))});
  // A 10 × 10 picture with four bytes a pixel takes 400 bytes, so 399 is one byte short.
  cases.push_back({C::SendPastedImage{conversation_, common::Bytes(399), 10, 10},
                   english(common::Error::message("gui-backend-prepare-clipboard-photo-1"))});
  for (auto& one : cases) {
    // The command is moved out of the case; its cause is a separate member and can still be read
    // below.
    ann_->send(std::move(one.command));
    const auto refused = ann_->next_as<BackendEvent::Error>();
    EXPECT_EQ(english(refused.text), "could not prepare the photo: " + one.cause);
  }
  EXPECT_TRUE(files_of(*ann_).outgoing_sends(conversation_).empty());

  // A pasted picture of exactly its size goes as a photo.
  ann_->send(C::SendPastedImage{conversation_, common::Bytes(400, 0x80), 10, 10});
  EXPECT_EQ(sent_files(*ann_, 1).front().file.name, shown("gui-backend-spawn-backend-7"));
}

TEST_F(FilesTest, DeletedOwnFilesGoFromTheNodeAndTheDiskUnlessTheNodeRefuses) {
  ann_->send(C::SendFile{conversation_, write_file("one.txt", 10)});
  ann_->send(C::SendFile{conversation_, write_file("two.txt", 20)});
  const auto sent = sent_files(*ann_, 2);
  // The window is closed first, because the session below opens the same profile.
  ann_.reset();
  auto session = core_session("ann");
  const auto copy_of = [&](const SentFileEvents& one) { return files_dir("ann") / *core::local_copy_name(one.file); };
  const auto& one = sent[0];
  const auto& two = sent[1];
  // Put there by hand beside the finished copy, to show that deleting a file takes an unfinished
  // download of it away too.
  const auto partial = core::partial_copy_name(copy_of(one));
  write_file("unused", 1);
  std::filesystem::copy_file(folder_.path() / "unused", partial);
  const auto blob_path = [](const SentFileEvents& of) { return "/v1/blobs/" + of.file.blob_id.to_string(); };
  const auto deletes_of = [&](const SentFileEvents& of) {
    const auto requests = node_.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& seen) { return seen.method == "DELETE" && seen.target == blob_path(of); });
  };

  // The node fails the deletion of the second: its copy stays. A message not named stays too.
  node_.add_fault(blob_path(two), testnode::Fault::refuse(500, "{}").only("DELETE"));
  // Named lists: a braced list given to a coroutine by value is copied bitwise by GCC 12.
  const DeletedMessages both{{one.message_id, ann_id_}, {two.message_id, ann_id_}};
  // The right message id with the wrong sender; both have to match before a file is touched.
  const DeletedMessages two_by_bob{{two.message_id, bob_id_}};
  const DeletedMessages two_by_ann{{two.message_id, ann_id_}};
  runtime_.block_on(delete_local_file(*session, conversation_, both));
  EXPECT_EQ(deletes_of(one), 1);
  EXPECT_FALSE(std::filesystem::exists(copy_of(one)));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_TRUE(std::filesystem::exists(copy_of(two)));

  // Named with another sender: not this message. Answered 404: already gone, so the copy goes.
  runtime_.block_on(delete_local_file(*session, conversation_, two_by_bob));
  EXPECT_TRUE(std::filesystem::exists(copy_of(two)));
  node_.add_fault(blob_path(two), testnode::Fault::refuse(404, R"({"code":"not_found"})").only("DELETE"));
  runtime_.block_on(delete_local_file(*session, conversation_, two_by_ann));
  EXPECT_FALSE(std::filesystem::exists(copy_of(two)));
  // The refused attempt and the one answered 404. The call that named bob as the sender sent
  // nothing, or there would be three.
  EXPECT_EQ(deletes_of(two), 2);
  runtime_.block_on(session->end());
}

// The window has no session, so the commands have nothing to act on. They must be dropped quietly,
// and the window must go on answering.
TEST(FilesBeforeSignIn, EveryFileCommandIsDroppedWithoutAnEvent) {
  TempFolder folder;
  RecordingWindow window;
  const auto conversation = common::Uuid::random_v4();
  window.send(C::SendPhoto{conversation, folder.path() / "a.jpg"});
  window.send(C::SendPastedImage{conversation, common::Bytes(4, 0), 1, 1});
  window.send(C::SendFile{conversation, folder.path() / "a.txt"});
  window.send(C::SendVoiceMessage{conversation, std::vector<std::int16_t>(480, 0)});
  window.send(C::CancelFileSend{common::Uuid::random_v4()});
  window.send(C::DownloadFile{core::FileRef{}});
  window.send(marker_command());
  // Takes the very next event instead of waiting for the marker's answer, so an event from any of
  // the commands above would fail the test.
  EXPECT_TRUE(is_marker_answer(window.next()));
}

}  // namespace
}  // namespace tirna::backend::testing::files_tests

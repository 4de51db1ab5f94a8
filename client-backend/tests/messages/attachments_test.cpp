// Files that come with messages: the other side's backend downloads them by itself, from a fetch
// and from the stored history, and a file message deleted by its sender takes the file's copies
// with it on both sides; a deletion by anyone else takes none.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "tirna/backend/files_registry.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "two_backends.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct SentFile {
  std::int64_t message_id = 0;
  core::FileRef file;
};

class AttachmentsTest : public TwoBackends {
 protected:
  // Alice sends a file of `content`; its message id and reference as her window was told them.
  SentFile send_file(const std::string& name, const std::string& content) {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    alice_->send(C::SendFile{conversation_, path});
    auto own = alice_->wait_for<E::Messages>();
    alice_->forget_skipped();
    EXPECT_EQ(own.entries.size(), 1u);
    auto file = core::parse_file_ref(std::string_view(own.entries.at(0).text).substr(kOwnMarker.size()));
    if (!file) throw std::runtime_error("not a file: " + own.entries.at(0).text);
    return {own.entries.at(0).message_id, *std::move(file)};
  }

  // The copy in `person`'s files folder once its download has ended; none when it did not come.
  static std::optional<std::filesystem::path> downloaded(Person& person, const core::FileRef& file) {
    const FilesRegistry& files = *person->handle().files();
    std::optional<std::filesystem::path> path;
    person->wait_for_redraws_until([&] {
      path = files.downloaded_file_path(file);
      return path.has_value() && !files.progress(file.blob_id);
    });
    return path;
  }

  std::filesystem::path copy_in(const Person& person, const core::FileRef& file) const {
    return person.folder / "files" / *core::local_copy_name(file);
  }
};

TEST_F(AttachmentsTest, AFetchedFileIsDownloadedAndItsDeletionRemovesTheCopiesOnBothSides) {
  const SentFile sent = send_file("notes.txt", "twelve bytes");
  bob_->wait_for<E::Messages>([&](const E::Messages& messages) {
    return messages.conversation_id == conversation_ && !messages.entries.empty() &&
           messages.entries.front().message_id == sent.message_id;
  });
  const auto copy = downloaded(bob_, sent.file);
  ASSERT_TRUE(copy.has_value()) << "no download was started for the fetched file";
  EXPECT_EQ(read_all(*copy), "twelve bytes");
  ASSERT_TRUE(std::filesystem::exists(copy_in(alice_, sent.file)));
  const auto blob_deleted = [&] {
    const auto requests = node_->requests();
    return std::any_of(requests.begin(), requests.end(), [&](const testnode::SeenRequest& seen) {
      return seen.method == "DELETE" && seen.target == "/v1/blobs/" + sent.file.blob_id.to_string();
    });
  };

  // Bob's deletion of Alice's message is no deletion of her file: every copy stays.
  bob_->send(C::DeleteMessage{conversation_, sent.message_id});
  settle(bob_);
  alice_->wait_for<E::MessageDeleted>([&](const E::MessageDeleted& event) {
    return event.message_id == sent.message_id && event.deleter_id == bob_.user_id;
  });
  alice_->forget_skipped();
  EXPECT_TRUE(std::filesystem::exists(copy_in(alice_, sent.file)));
  EXPECT_TRUE(std::filesystem::exists(*copy));
  EXPECT_FALSE(blob_deleted());

  alice_->send(C::DeleteMessage{conversation_, sent.message_id});
  settle(alice_);
  EXPECT_FALSE(std::filesystem::exists(copy_in(alice_, sent.file)));
  EXPECT_TRUE(blob_deleted());

  // The clean-up runs before the batch's per-message events, so it has ended when they come.
  bob_->wait_for<E::MessageDeleted>([&](const E::MessageDeleted& event) {
    return event.message_id == sent.message_id && event.deleter_id == alice_.user_id;
  });
  EXPECT_FALSE(std::filesystem::exists(*copy));
}

TEST_F(AttachmentsTest, AFileInTheStoredHistoryIsDownloadedAtSignIn) {
  // Bob's device takes the message in while no backend of his runs, so only his sign-in's
  // history load can start the download.
  bob_->close();
  const SentFile sent = send_file("later.txt", "read at sign-in");
  with_core_session(bob_, [&](const std::shared_ptr<core::Session>& session) {
    auto fetched = run(core::fetch_new_messages(*session, conversation_));
    ASSERT_TRUE(fetched) << fetched.error().text();
    ASSERT_FALSE(fetched->empty());
  });
  ASSERT_FALSE(std::filesystem::exists(copy_in(bob_, sent.file)));

  sign_in(bob_);
  const auto copy = downloaded(bob_, sent.file);
  ASSERT_TRUE(copy.has_value()) << "no download was started for the stored file";
  EXPECT_EQ(read_all(*copy), "read at sign-in");
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests

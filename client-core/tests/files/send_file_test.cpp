// Sending a file: a 20 MiB file from one user reaches both devices of another through a real
// group on the test node, byte for byte; the send's own rules around it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "files_test_support.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/send_file.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::files_tests {
namespace {

using namespace testing;

// Throws instead of asserting, because gtest's ASSERT macros use a plain return, which a coroutine
// does not allow. The exception leaves through run and fails the test.
template <class T>
T must(common::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text());
  return std::move(*result);
}
void must(common::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().text());
}

// Adds real MLS groups to the transfer fixture. A test that skips make_group has a conversation on
// the node but no group on ann's device, so its send fails at the message, after the upload.
class SendFile : public TransferTest {
 protected:
  // An MLS group for the conversation with every device of `members`, made by ann's device.
  void make_group(const common::Uuid& conversation, const std::vector<Session*>& members) {
    // Works in three passes whose order matters: each member makes a key package, ann creates the
    // group from all of them, and each member joins from the resulting welcome. Every pass saves
    // the MLS storage while the lock is still held. The first save keeps the private part of the
    // key package, which is needed to open the welcome later.
    std::vector<crypto::mls::KeyPackage> packages;
    for (Session* member : members) {
      // The lambda is a temporary that lives until the end of this statement. As run blocks within
      // it, the coroutine's references stay valid.
      run([&]() -> platform::async::Task<void> {
        auto held = must(co_await member->lock_mls());
        packages.push_back(must(crypto::mls::key_package(member->mls(held))));
        StoreKvView kv(member->store());
        must(co_await crypto::mls::save_storage(member->mls(held), kv));
      }());
    }
    // Filled inside the coroutine below and read by each member's join, so it has to live out
    // here.
    std::optional<crypto::mls::CreatedGroup> created;
    run([&]() -> platform::async::Task<void> {
      auto held = must(co_await ann_->lock_mls());
      created.emplace(must(crypto::mls::create_group_with_members(ann_->mls(held), conversation.octets(), std::move(packages))));
      StoreKvView kv(ann_->store());
      must(co_await crypto::mls::save_storage(ann_->mls(held), kv));
      must(co_await ann_->store().upsert_conversation(conversation.to_string(), "bob"));
    }());
    for (Session* member : members) {
      run([&]() -> platform::async::Task<void> {
        auto held = must(co_await member->lock_mls());
        // Joining consumes the welcome, so it is decoded anew for each member.
        auto welcome = must(crypto::mls::decode_welcome(created->welcome));
        must(crypto::mls::join_group_from_welcome(member->mls(held), std::move(welcome), created->ratchet_tree));
        StoreKvView kv(member->store());
        must(co_await crypto::mls::save_storage(member->mls(held), kv));
        must(co_await member->store().upsert_conversation(conversation.to_string(), "ann"));
      }());
    }
  }

  common::Result<SentFile> send(const std::filesystem::path& file, const common::Uuid& conversation,
                               const common::Uuid& transfer = common::Uuid::random_v4()) {
    // The name is always report.bin, whatever the source is called, and the empty MIME type leaves
    // the choice to send_file. Without a given id, each call gets a new random one.
    return run(send_file(*ann_, {.path = file, .name = "report.bin", .mime = "", .thumb = std::nullopt}, conversation,
                         transfer, fake_clock()));
  }
  // Counts DELETE requests on any path, not only those for blobs.
  std::size_t blobs_deleted() const {
    std::size_t n = 0;
    for (const auto& seen : node_.requests()) n += seen.method == "DELETE" ? 1 : 0;
    return n;
  }
  std::size_t files_in(const std::filesystem::path& folder) const {
    // The folder may not exist when a send fails early, and directory_iterator would throw on it.
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
};

TEST_F(SendFile, TwentyMiBReachBothDevicesOfTheRecipient) {
  // The same username and seed with different profile folders make two devices of one user, which
  // the device ids then confirm.
  auto bob_laptop = sign_in("bob-laptop", "bob", 0x42);
  auto bob_phone = sign_in("bob-phone", "bob", 0x42);
  ASSERT_NE(bob_laptop->device_id(), bob_phone->device_id());
  const common::Uuid conversation = new_conversation(*ann_, {"bob"});
  make_group(conversation, {bob_laptop.get(), bob_phone.get()});

  const auto source = write_file("report.bin", 20 * MiB);
  // The hash has to be taken before the send, because the hook below cuts the source down to 10
  // bytes.
  const std::string sent_hash = sha256_of(source);
  // Set explicitly, since the umask of whoever runs the tests decides what write_file leaves.
  std::filesystem::permissions(source, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // The source changes while the upload waits to retry a part: the copy taken first is sent.
  node_.fail_blob_part(3, 1, 503);
  on_wait_ = [&] { std::filesystem::resize_file(source, 10); };
  auto sent = send(source, conversation);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->file.mime, "application/octet-stream");
  EXPECT_EQ(sent->file.size, 20 * MiB);
  // Exactly one wait also proves that the hook ran, so the source really had changed in the middle
  // of the upload.
  EXPECT_EQ(waits_, (std::vector<std::int64_t>{2}));
  const auto kept = existing_local_copy(ann_->files_dir(), sent->file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(sha256_of(*kept), sent_hash);
  // The source was readable by all; the folder and the copy are the owner's alone.
  EXPECT_EQ(std::filesystem::status(ann_->files_dir()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(*kept).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Each device reads the message and fetches the blob on its own, with the key taken from the
  // decrypted reference and not from the sender's result.
  for (Session* device : {bob_laptop.get(), bob_phone.get()}) {
    auto messages = run(fetch_new_messages(*device, conversation));
    ASSERT_TRUE(messages) << messages.error().text();
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_EQ(messages->front().id, sent->message_id);
    EXPECT_EQ(messages->front().sender_user_id, ann_->user_id());
    const auto ref = parse_file_ref(messages->front().text);
    ASSERT_TRUE(ref) << messages->front().text;
    EXPECT_EQ(ref->name, "report.bin");
    auto path = run(fetch_file(*device, *ref, fake_clock()));
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(sha256_of(*path), sent_hash);
    EXPECT_EQ(std::filesystem::status(*path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(device->files_dir()).permissions(), std::filesystem::perms::owner_all);
  }
  // One receipt from each of bob's devices.
  EXPECT_EQ(count("POST", "/v1/blobs/" + sent->file.blob_id.to_string() + "/received"), 2u);
  // The sender's own device answers from its copy, without a download.
  const std::size_t before = node_.requests().size();
  EXPECT_EQ(fetch(sent->file), *kept);
  EXPECT_EQ(node_.requests().size(), before);
}

TEST_F(SendFile, ATransferIdInFlightRefusesTheSecondSend) {
  const auto transfer = common::Uuid::random_v4();
  // The id is marked by hand to stand for a send that is still running. The refusal must leave
  // that same entry in place, or it would drop the progress of the other transfer.
  auto running = mark_in_flight(ann_->transfers(), transfer);
  auto second = send(write_file("f", 10), conversation_, transfer);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), message("core-send-file-1"));
  EXPECT_EQ(transfer_entry(ann_->transfers(), transfer), running);
  // The refusal comes before a blob is asked for.
  EXPECT_EQ(count("POST", "/v1/blobs"), 0u);
}

TEST_F(SendFile, AFailedPostDeletesTheBlobAndTheCopyAndFreesTheId) {
  // The conversation has no group on this device, so the message cannot be encrypted.
  const auto transfer = common::Uuid::random_v4();
  auto sent = send(write_file("f", MiB + 3), conversation_, transfer);
  ASSERT_FALSE(sent);
  // The upload got as far as creating its blob, so the failure afterwards has to undo three
  // things: the blob on the node, the local copy and the entry for the id.
  EXPECT_EQ(count("POST", "/v1/blobs"), 1u);
  EXPECT_EQ(blobs_deleted(), 1u);
  EXPECT_EQ(files_in(ann_->files_dir()), 0u);
  EXPECT_FALSE(transfer_progress(*ann_, transfer));
}

TEST_F(SendFile, AFailedUploadLeavesNoCopyAndAFailedCopyNoBlob) {
  // The node refuses to create the blob, so the send ends with a local copy to remove but no blob
  // to delete.
  node_.set_reply("/v1/blobs", {.status = 507, .body = R"({"code":"blob_quota"})"});
  const auto transfer = common::Uuid::random_v4();
  auto refused = send(write_file("f", 10), conversation_, transfer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), BlobError::quota().text());
  EXPECT_EQ(files_in(ann_->files_dir()), 0u);
  EXPECT_FALSE(transfer_progress(*ann_, transfer));
  // Cleared so that the next failure cannot come from the quota. The same id is used again, which
  // works only if the first send has released it.
  node_.clear_reply("/v1/blobs");

  auto missing = send(folder_.path() / "no-such-file", conversation_, transfer);
  ASSERT_FALSE(missing);
  // Still the one request from the refused send: a source that cannot be copied stops the send
  // before the node is asked.
  EXPECT_EQ(count("POST", "/v1/blobs"), 1u);
  EXPECT_FALSE(transfer_progress(*ann_, transfer));
}

// A link planted at the name of the copy made for sending is replaced, never written through.
TEST_F(SendFile, ALinkAtTheCopysNameIsNotWrittenThrough) {
  // The refused blob ends the send after the copy has been made, which is the step under test.
  node_.set_reply("/v1/blobs", {.status = 507, .body = R"({"code":"blob_quota"})"});
  const auto transfer = common::Uuid::random_v4();
  const auto victim = write_file("victim", 100);
  const std::string before = sha256_of(victim);
  // The first send would normally make this folder, but the link has to be there before it. The
  // copy's name comes from the transfer id, so that id is chosen here and passed in.
  std::filesystem::create_directories(ann_->files_dir());
  std::filesystem::create_symlink(victim, ann_->files_dir() / (transfer.to_string() + ".sending"));
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before it is sent.
  std::ofstream(folder_.path() / "other") << "other bytes";
  ASSERT_FALSE(send(folder_.path() / "other", conversation_, transfer));
  EXPECT_EQ(sha256_of(victim), before);
  EXPECT_EQ(std::filesystem::file_size(victim), 100u);
  // A link counts as an entry here, so zero means that neither the copy nor the link is left.
  EXPECT_EQ(files_in(ann_->files_dir()), 0u);
}

}  // namespace
}  // namespace tirna::core::files_tests

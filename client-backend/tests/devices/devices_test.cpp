// The device and history transfer commands against the test node, through BackendHandle: the
// devices list, disconnecting a device with its leaves taken out of every conversation (a failed
// removal kept and finished later), and moving the history to a new device with the 6-digit code.
// The new device takes the history in with its periodic sync; what it stored is read back on a
// session of its own profile once its window is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tasks/history_transfer.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/crypto/history_transfer.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::devices_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;
using core::testing::must;

// Runs several devices against one node, each with its own profile under the temporary folder.
// Tests drive the devices through their windows, and once a window is closed they can open its
// profile directly to see what was stored.
class DevicesTest : public SharedNodeTest {
 protected:

  // Opens the device's database file itself, past its backend. Seeding a history does this while
  // the window is still open; session_of does it after the close.
  core::Store store_of(const SignedInUser& device) {
    return must(runtime_.block_on(core::Store::open(device.profile / core::kStoreFileName)), "store");
  }

  // A session of the device's profile beside the backends, as a restarted program would sign in;
  // its window must be closed.
  std::shared_ptr<core::Session> session_of(const SignedInUser& device) {
    // The identity comes from the profile's own store, so the node sees the same device again and
    // not a new one. With an empty store load_or_create would make a fresh identity, so the device
    // must have signed in before. The caller ends the session with end().
    auto store = store_of(device);
    core::StoreKvView kv(store);
    auto identity = must(runtime_.block_on(crypto::identity::load_or_create(kv)), "identity");
    core::ConnectRequest request{.node_address = node_->address(),
                                 .profile_folder = device.profile,
                                 .username = device.name,
                                 .identity = identity,
                                 .store = store,
                                 .invite = std::nullopt,
                                 .secret_entered = false};
    return must(runtime_.block_on(core::finish_connect(std::move(request))), "sign-in");
  }

  // Counts refused posts too. A rise by one therefore shows that a commit was tried, and whether
  // it was accepted has to be seen from what follows.
  std::size_t commit_posts(const common::Uuid& conversation) const {
    const std::string path = "/v1/conversations/" + conversation.to_string() + "/messages";
    const auto seen = node_->requests();
    return static_cast<std::size_t>(std::ranges::count_if(
        seen, [&](const testnode::SeenRequest& request) { return request.method == "POST" && request.target == path; }));
  }

  // Members are built in the order of their declaration and users_ takes this folder's path, so
  // the folder has to stand first. Destruction runs the other way, so the users go before their
  // folder.
  TempFolder folder_;
  NodeUsers users_{*node_, folder_.path()};
  platform::async::Runtime runtime_{2};
};

// The refusal comes from the client itself: the error is reported, the device list follows, and no
// DELETE reaches the node.
TEST_F(DevicesTest, DisconnectingThisDeviceIsRefusedWithoutARequest) {
  auto ann = users_.user("ann");
  ann->send(C::LoadDevices{});
  auto devices = ann->next_as<E::Devices>();
  ASSERT_EQ(devices.devices.size(), 1u);
  const auto own = devices.current_device_id;
  EXPECT_EQ(devices.devices.front().id, own);
  EXPECT_TRUE(ann->next_as<E::HistoryTransfers>().requests.empty());
  EXPECT_TRUE(settle(*ann).empty());

  // The log may still grow after the refusal, so the check below skips this many entries and looks
  // for a DELETE among the later ones. With 20 requests logged so far, it starts at index 20.
  const auto before = node_->requests().size();
  ann->send(C::RevokeDevice{own});
  auto error = ann->next_as<E::Error>();
  EXPECT_EQ(error.text.id(), "gui-backend-spawn-backend-18");
  // The outer text says what failed and its cause says why; the check for null comes first because
  // the next line goes through the pointer.
  ASSERT_NE(error.text.cause(), nullptr);
  EXPECT_EQ(error.text.cause()->id(), "core-revoke-device-1");
  ann->next_as<E::Devices>();
  const auto seen = node_->requests();
  EXPECT_TRUE(std::none_of(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                           [](const testnode::SeenRequest& request) { return request.method == "DELETE"; }));
}

// Takes one failed leaf removal through its whole life: reported at the disconnect, kept after a
// second refusal in the periodic sync, finished by the next disconnect, and then gone from the
// list of things to retry.
TEST_F(DevicesTest, ALeafRemovalThatFailsIsReportedKeptAndFinishedLater) {
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  auto cat = users_.user("cat");
  auto second = users_.device_of(ann);
  const auto first_id = users_.conversation(ann, {&bob});
  refresh_keys(second);  // so that the next group holds the second device too
  const auto failing_id = users_.conversation(ann, {&bob, &cat});
  ann->send(C::LoadDevices{});
  auto listed = ann->next_as<E::Devices>();
  settle(*ann);
  // Ann has two devices here, so the one that is not current is the second. The iterator points
  // into listed.devices and is used until the end of the test, so that list must stay unchanged.
  const auto other = std::ranges::find_if(
      listed.devices, [&](const core::MyDevice& device) { return device.id != listed.current_device_id; });
  ASSERT_NE(other, listed.devices.end());

  // Set for one conversation, so that the removal from the other goes through and the two outcomes
  // can be told apart in a single command.
  node_->add_fault("/v1/conversations/" + failing_id.to_string() + "/messages",
                   testnode::Fault::refuse(500, R"({"code":"internal"})").only("POST"));
  const auto first_posts = commit_posts(first_id);
  // Has to exist before the command is sent, so that it catches what the backend writes while
  // handling it.
  RecordedDiagnostics diagnostics;
  ann->send(C::RevokeDevice{other->id});
  auto pending = ann->next_as<E::Error>();
  EXPECT_EQ(pending.text.id(), "gui-backend-revoke-device-pending-1");
  EXPECT_NE(english(pending.text).find(failing_id.to_string()), std::string::npos);
  auto after = ann->next_as<E::Devices>();
  const auto revoked = std::ranges::find(after.devices, other->id, &core::MyDevice::id);
  ASSERT_NE(revoked, after.devices.end());
  // The node has disconnected the device although one leaf is still in a group: a failed removal
  // does not undo the disconnection.
  EXPECT_TRUE(revoked->revoked);
  // The removal from this conversation went through on the first try, and the count must stay here
  // for the rest of the test.
  EXPECT_EQ(commit_posts(first_id), first_posts + 1);
  EXPECT_TRUE(settle(*ann).empty());
  EXPECT_NE(diagnostics.text().find("[devices] лист отключённого устройства в " + failing_id.to_string()),
            std::string::npos);

  // The periodic sync tries the kept removal again; refused once more, it stays kept.
  node_->add_fault("/v1/conversations/" + failing_id.to_string() + "/messages",
                   testnode::Fault::refuse(500, R"({"code":"internal"})").only("POST"));
  // The post is counted even though the node refuses it, so one more means that the sync did try.
  const auto before_sync = commit_posts(failing_id);
  ann->send(C::PeriodicSync{});
  settle(*ann);
  EXPECT_EQ(commit_posts(failing_id), before_sync + 1);

  // The next disconnect (of a device in no conversation) first finishes the kept removal.
  auto third = users_.device_of(ann);
  ann->send(C::LoadDevices{});
  auto three = ann->next_as<E::Devices>();
  settle(*ann);
  // The list still holds disconnected devices, so leaving out the current one is not enough: the
  // device disconnected earlier has to be left out too.
  const auto newest = std::ranges::find_if(three.devices, [&](const core::MyDevice& device) {
    return device.id != three.current_device_id && device.id != other->id;
  });
  ASSERT_NE(newest, three.devices.end());
  const auto failing_posts = commit_posts(failing_id);
  ann->send(C::RevokeDevice{newest->id});
  ann->next_as<E::Devices>();
  // The third device is in no group, so this one post can be nothing but the kept removal, now
  // without a fault in its way.
  EXPECT_EQ(commit_posts(failing_id), failing_posts + 1);
  EXPECT_EQ(commit_posts(first_id), first_posts + 1);

  // Nothing is left to retry.
  ann->send(C::RevokeDevice{newest->id});
  // What the repeated disconnect answers does not matter here; the events are drained so that its
  // work is done before the posts are counted.
  settle(*ann);
  EXPECT_EQ(commit_posts(failing_id), failing_posts + 1);
}

// The old device's stored history: three messages, one of them a file with its local copy.
struct SeededHistory {
  // Its encoded form is the text of the second message. The test also uses it to look for the copy
  // in the new device's profile.
  core::FileRef file;
  // The bytes written to the old device's copy, compared with the new device's copy at the end.
  std::string content;
};

// Writes the rows and the file straight into the old device's profile, so no message passes
// through the node and the transfer is the only way for the new device to get them.
SeededHistory seed_history(platform::async::Runtime& runtime, const core::Store& store,
                           const std::filesystem::path& profile, const common::Uuid& conversation,
                           const common::Uuid& sender) {
  SeededHistory seeded;
  seeded.content = "the file's own bytes";
  const common::Bytes key(32, 7);
  // The size is that of the real content, 20 bytes, so the reference agrees with the file written
  // below.
  seeded.file = core::new_file_ref(common::Uuid::random_v4(), key, "notes.txt", "text/plain", seeded.content.size(),
                                   std::nullopt);
  // The copy is found by a name derived from the reference, not by notes.txt, so the file has to
  // be written under exactly this name in the files folder.
  const auto name = core::local_copy_name(seeded.file);
  std::filesystem::create_directories(profile / "files");
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // anything reads them.
  std::ofstream(profile / "files" / *name, std::ios::binary) << seeded.content;
  const std::string id = conversation.to_string();
  // The ids rise in the order the messages are read back, which makes "hello" the front of the
  // loaded history. Two rows have no time, so the transfer has to manage without one.
  const std::vector<core::NewMessage> rows{
      {.id = 1, .sender_user_id = sender.to_string(), .text = "hello", .created_at = "2026-01-02T03:04:05Z"},
      {.id = 2, .sender_user_id = sender.to_string(), .text = core::encode_file_ref(seeded.file), .created_at = {}},
      {.id = 3, .sender_user_id = sender.to_string(), .text = "bye", .created_at = {}}};
  for (const auto& row : rows) must(runtime.block_on(store.insert_message(id, row)), "seed");
  return seeded;
}

TEST_F(DevicesTest, ASecondDeviceGetsTheHistoryWithTheCode) {
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  const auto conversation = users_.conversation(ann, {&bob});
  // Done before the second device exists, so that everything is in the old store by the time the
  // transfer is asked for.
  const auto seeded = seed_history(runtime_, store_of(ann), ann.profile, conversation, ann.user_id);
  auto second = users_.device_of(ann);

  second->send(C::RequestHistoryTransfer{});
  auto requested = second->next_as<E::HistoryTransferStatus>();
  EXPECT_FALSE(requested.settled);
  ASSERT_TRUE(requested.text.has_value());
  // The English text begins with "Code: ", six characters, so the digits are at indexes 6 to 11:
  // "Code: 123456. …" gives "123456".
  const auto code_at = english(*requested.text).substr(6, 6);
  EXPECT_TRUE(std::ranges::all_of(code_at, [](char c) { return c >= '0' && c <= '9'; })) << english(*requested.text);
  second->send(C::LoadDevices{});
  second->next_as<E::Devices>();
  second->next_as<E::HistoryTransfers>();
  // Loading the devices while a request waits shows its status again with the same code, so the
  // user can still read it after coming back to the list.
  EXPECT_EQ(english(*second->next_as<E::HistoryTransferStatus>().text),
            "Code: " + code_at + ". Waiting for the old device…");

  ann->send(C::LoadDevices{});
  ann->next_as<E::Devices>();
  auto requests = ann->next_as<E::HistoryTransfers>().requests;
  ASSERT_EQ(requests.size(), 1u);
  // Both devices show the same six digits, which lets the user tell that the request is from their
  // own new device.
  EXPECT_EQ(requests.front().code, code_at);
  ann->send(C::ApproveHistoryTransfer{requests.front().id});
  auto sent = ann->next_as<E::HistoryTransferStatus>();
  EXPECT_EQ(english(*sent.text), "Sent: 3 msgs");
  EXPECT_TRUE(ann->next_as<E::HistoryTransfers>().requests.empty());
  // Approved once: the node no longer lists it.
  ann->send(C::ApproveHistoryTransfer{requests.front().id});
  auto again = ann->next_as<E::HistoryTransferStatus>();
  EXPECT_TRUE(again.settled);
  EXPECT_EQ(again.text->id(), "gui-backend-spawn-backend-17");
  ASSERT_NE(again.text->cause(), nullptr);
  EXPECT_EQ(again.text->cause()->id(), "core-send-history-1");

  // The new device's periodic sync takes the history in: the list, the histories read again,
  // then the status and the notice.
  second->send(C::PeriodicSync{});
  const auto synced = settle(*second);
  // Gives the index of the first event of a kind, or -1 when there is none. The result is signed
  // so that a missing event compares as earlier than all the others and fails the order checks.
  const auto position = [&](std::size_t tag) {
    const auto found = std::ranges::find(synced, tag, &BackendEvent::tag);
    return found == synced.end() ? -1 : static_cast<int>(found - synced.begin());
  };
  const int reset_at = position(event_tag<E::HistoriesReset>);
  const int history_at = position(event_tag<E::History>);
  const int status_at = position(event_tag<E::HistoryTransferStatus>);
  // At least 1, because the event just before the reset is read next; 0 or a missing reset would
  // index outside the list.
  ASSERT_GE(reset_at, 1);
  EXPECT_TRUE(synced[reset_at - 1].is<E::Conversations>());
  EXPECT_GT(history_at, reset_at);
  // This stops the test before status_at is used as an index, which a missing status would make
  // -1.
  ASSERT_GT(status_at, history_at);
  const auto& imported = *synced[status_at].as<E::HistoryTransferStatus>();
  EXPECT_TRUE(imported.settled);
  EXPECT_EQ(english(*imported.text), "History transferred: 3 msgs");
  ASSERT_LT(status_at + 1, static_cast<int>(synced.size()));
  ASSERT_TRUE(synced[status_at + 1].is<E::Notice>());
  EXPECT_EQ(english(synced[status_at + 1].as<E::Notice>()->text), "history transferred from the old device: 3 msgs");

  // The session below opens the same profile, so the window has to be gone first.
  second->close();
  auto session = session_of(second);
  auto history = must(runtime_.block_on(core::load_history(*session, conversation)), "history");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.front().text, "hello");
  const auto copy = core::local_file_path(*session, seeded.file);
  ASSERT_TRUE(copy.has_value());
  std::ifstream in(*copy, std::ios::binary);
  // A stream buffer iterator reads raw bytes without skipping white space, so the comparison is
  // exact.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), seeded.content);
  // Used up.
  EXPECT_FALSE(must(runtime_.block_on(core::pending_history_transfer_request(*session)), "request").has_value());
  // must checks that the poll itself succeeded, and the empty value inside means that there was
  // nothing to take in.
  EXPECT_FALSE(must(runtime_.block_on(poll_history_transfer(*session)), "poll").has_value());
  runtime_.block_on(session->end());
}

TEST_F(DevicesTest, AFailedImportKeepsTheRequestForTheNextPoll) {
  auto ann = users_.user("ann");
  auto second = users_.device_of(ann);
  second->send(C::RequestHistoryTransfer{});
  second->next_as<E::HistoryTransferStatus>();
  // Both profiles are opened directly below, so both windows are closed, with the request already
  // made.
  second->close();
  ann->close();

  // An old device that sends a history of a kind no client reads.
  auto old_device = session_of(ann);
  auto requests = must(runtime_.block_on(core::history_transfers(*old_device)), "requests");
  ASSERT_EQ(requests.size(), 1u);
  const auto request = requests.front();
  const std::string document = R"({"kind":"tirna.history.unknown"})";
  // Sealed to the request's own key and id, so the new device can open it and the failure comes
  // from the kind of the document.
  auto sealed = must(crypto::history_transfer::seal(request.hpke_pubkey, request.id, common::as_bytes(document)), "seal");
  must(runtime_.block_on(core::authed_request(*old_device,
                                              [&](const core::NodeApi& api, std::string_view token) {
                                                // The references stay valid because block_on waits
                                                // for the upload within the same statement.
                                                return core::put_history_transfer_blob(api, token, request.id, sealed);
                                              })),
       "upload");
  runtime_.block_on(old_device->end());

  auto session = session_of(second);
  // The second round matters most: the same error again shows that the kept request was really
  // tried once more and not skipped after the first failure.
  for (int poll = 0; poll < 2; ++poll) {
    auto polled = runtime_.block_on(poll_history_transfer(*session));
    ASSERT_FALSE(polled.has_value());
    EXPECT_EQ(polled.error().id(), "core-import-history-1");
    EXPECT_TRUE(must(runtime_.block_on(core::pending_history_transfer_request(*session)), "request").has_value());
  }
  runtime_.block_on(session->end());
}

}  // namespace
}  // namespace tirna::backend::testing::devices_tests

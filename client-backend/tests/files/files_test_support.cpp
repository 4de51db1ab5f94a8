/*
 * Puts two signed-in backends into one conversation on a test node and gives the file tests
 * helpers to write files, collect the events of sent ones and fetch Bob's copies. SetUp has to run
 * first: it opens both windows and fills in the ids that sent_files compares events with. Ann's
 * profile folder is handed from her first backend to a core session and then to her second
 * backend, so each user of it ends before the next begins. Broken expectations about the events'
 * contents are recorded as test failures, while an outcome that leaves nothing to return is
 * thrown.
 */
#include "files_test_support.hpp"

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "signed_in_user.hpp"
#include "tirna/core/groups/start_conversation.hpp"

namespace tirna::backend::testing {

using C = BackendCommand;

namespace {

// Commands run one after another, so the marker's answer shows that whatever was sent before it
// has finished and put out its last event.
void wait_for_marker(RecordingWindow& window) {
  window.send(marker_command());
  window.wait_until(is_marker_answer);
}

}  // namespace

void FilesTest::SetUp() {
  bob_ = std::make_unique<RecordingWindow>();
  bob_->send(C::Register{.node_address = node_.address(), .profile_dir = folder_.path() / "bob", .username = "bob",
                         .invite = std::nullopt});
  bob_id_ = bob_->next_as<BackendEvent::Registered>().user_id;
  wait_for_marker(*bob_);
  {
    // The inner block ends this window, and with it Ann's first backend, before core_session opens
    // the same profile folder.
    RecordingWindow first_run;
    first_run.send(C::Register{.node_address = node_.address(), .profile_dir = folder_.path() / "ann",
                               .username = "ann", .invite = std::nullopt});
    ann_id_ = first_run.next_as<BackendEvent::Registered>().user_id;
    wait_for_marker(first_run);
  }

  auto session = core_session("ann");
  const std::vector<std::string> members{"bob"};
  // Bob is named by username, so his registration has to be complete by now.
  conversation_ = core::testing::must(runtime_.block_on(core::start_group_conversation(*session, members, true)),
                                      "no conversation");
  // The session is ended and released before the login below takes over Ann's profile folder.
  runtime_.block_on(session->end());
  session.reset();

  ann_ = std::make_unique<RecordingWindow>();
  ann_->send(C::Login{node_.address(), folder_.path() / "ann", "ann"});
  const auto logged_in = ann_->next_as<BackendEvent::LoggedIn>();
  // The second run must list exactly the conversation started in between. A failure here leaves
  // SetUp before the marker is sent, and the test body is skipped.
  ASSERT_EQ(logged_in.conversations.size(), 1u);
  wait_for_marker(*ann_);
}

std::shared_ptr<core::Session> FilesTest::core_session(const std::string& name) {
  return core_session_of(runtime_, node_, folder_.path() / name, name);
}

std::filesystem::path FilesTest::write_file(std::string_view name, std::uint64_t size) const {
  common::Bytes content(size);
  // The first term repeats every 256 bytes (0, 131, 6, ...). The second adds one more after each
  // 4099 bytes, so byte 4099 is 138 instead of 137. Without it, exchanged 4096-byte pieces would
  // look the same.
  for (std::uint64_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>((i * 131 + i / 4099) & 0xff);
  return write_file(name, content);
}

std::filesystem::path FilesTest::write_file(std::string_view name, const common::Bytes& content) const {
  const std::filesystem::path file = folder_.path() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("could not write " + file.string());
  return file;
}

// Messages and senders are gathered separately by message id, and other events, errors excepted,
// are passed over. The result is in ascending order of message id, whatever order the events came
// in. A count of 0 returns at once without reading an event.
std::vector<SentFileEvents> FilesTest::sent_files(RecordingWindow& window, std::size_t count) const {
  std::map<std::int64_t, core::FileRef> shown;
  std::set<std::int64_t> senders;
  // Both collections must reach the count: for two files, two Messages and one MessageSender still
  // leave the loop waiting.
  while (shown.size() < count || senders.size() < count) {
    BackendEvent event = window.next();
    if (event.is<BackendEvent::Error>()) throw std::runtime_error("error event" + RecordingWindow::describe(event));
    if (const auto* messages = event.as<BackendEvent::Messages>()) {
      EXPECT_EQ(messages->conversation_id, conversation_);
      EXPECT_FALSE(messages->mentions_me);
      if (messages->entries.size() != 1) throw std::runtime_error("not one entry");
      const DisplayEntry& entry = messages->entries.front();
      EXPECT_TRUE(entry.own);
      // The prefix is checked before it is cut off, which also keeps the substr offset within the
      // text.
      if (!entry.text.starts_with(kOwnMarker)) throw std::runtime_error("not own: " + entry.text);
      auto file = core::parse_file_ref(std::string_view(entry.text).substr(kOwnMarker.size()));
      if (!file) throw std::runtime_error("not a file: " + entry.text);
      // Each file's MessageSender comes after its Messages.
      EXPECT_FALSE(senders.contains(entry.message_id));
      // A second Messages event with the same id keeps the first file and does not count towards
      // the total.
      shown.emplace(entry.message_id, *std::move(file));
    } else if (const auto* sender = event.as<BackendEvent::MessageSender>()) {
      EXPECT_EQ(sender->conversation_id, conversation_);
      EXPECT_EQ(sender->sender_id, ann_id_);
      senders.insert(sender->message_id);
    }
  }
  std::vector<SentFileEvents> sent;
  // Equal sizes do not prove equal ids, so each shown message is looked up among the senders.
  for (auto& [id, file] : shown) {
    EXPECT_TRUE(senders.contains(id)) << id;
    sent.push_back({id, std::move(file)});
  }
  return sent;
}

std::filesystem::path FilesTest::downloaded_by_bob(const core::FileRef& file) {
  bob_->send(C::DownloadFile{file});
  std::optional<std::filesystem::path> path;
  const bool ended = bob_->wait_for_redraws_until([&] {
    path = files_of(*bob_).downloaded_file_path(file);
    // A known path is not enough: the download counts as ended once the registry has no progress
    // left for the blob either.
    return path.has_value() && !files_of(*bob_).progress(file.blob_id);
  });
  if (!ended) {
    const auto state = files_of(*bob_).progress(file.blob_id);
    // A failure is held in the progress state, which keeps the condition above from being met; its
    // text goes into the exception.
    const auto* failed = state ? std::get_if<DownloadFailed>(&*state) : nullptr;
    throw std::runtime_error("the download did not end: " + (failed ? failed->text : std::string("no failure")));
  }
  return *path;
}

common::Bytes read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + file.string());
  // The stream buffer iterators read raw bytes, so whitespace is kept, and an empty file gives
  // empty Bytes.
  return common::Bytes(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::perms mode_of(const std::filesystem::path& path) {
  // The status is that of the path itself: a symbolic link is not followed to its target.
  return std::filesystem::symlink_status(path).permissions();
}

}  // namespace tirna::backend::testing

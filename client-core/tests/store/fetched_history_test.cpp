// A fetch's history rows, its new last-seen id and the MLS entries it changed are written together
// or not at all: when a statement fails half-way, and when the writing process is killed half-way.

#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "store_test_support.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::core::store_tests {
namespace {

using common::Uuid;
using namespace std::chrono_literals;
using testing::kStoredConversation;
using testing::kFriend;
using testing::RawDatabase;

constexpr const char* kFolderVariable = "TIRNA_STORE_TEST_FOLDER";

// The group entry a fetch's processing changed, and the one it took out.
const std::vector<crypto::MlsEntry> kChangedEntries = {{common::Bytes{4, 16, 1}, common::SecretBytes{9, 9}},
                                                       {common::Bytes{4, 16, 2}, std::nullopt}};

std::vector<FetchedHistory> fetched(int count) {
  std::vector<FetchedHistory> messages;
  for (int id = 1; id <= count; ++id) {
    messages.push_back({{kFriend, id, "message " + std::to_string(id)}, "t" + std::to_string(id)});
  }
  return messages;
}

class FetchWrite : public testing::StoreTest {
 protected:
  // (rows in the conversation, its last-seen id, MLS entries), read past the store.
  std::tuple<std::int64_t, std::int64_t, std::int64_t> state() {
    RawDatabase db(store_file());
    return {db.integer("SELECT count(*) FROM messages"), db.integer("SELECT last_seen_message_id FROM conversations"),
            db.integer("SELECT count(*) FROM mls_entries")};
  }
  // What a fetch in which the entry to take out was there before finds.
  void store_entry_to_remove(const Store& store) {
    const std::vector<crypto::MlsEntry> before = {{common::Bytes{4, 16, 2}, common::SecretBytes{7}}};
    ASSERT_TRUE(run(store.put_mls_entries(before, crypto::MlsEntriesWrite::changes)));
  }
};

TEST_F(FetchWrite, RowsAndLastSeenAreWrittenTogether) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation(kStoredConversation.to_string(), "alice")));
  run(save_history_message(store, kStoredConversation, {kFriend, 1, "saved by the send"}, std::nullopt));
  auto messages = fetched(3);
  messages.push_back({{kFriend, 4, crypto::encode_call_envelope({crypto::CallSignal::Presence{kFriend}})}, "t4"});

  store_entry_to_remove(store);
  ASSERT_TRUE(run(save_fetched_history(store, kStoredConversation, messages, 4, kChangedEntries)));
  EXPECT_EQ(run(store.mls_entries()).value(), (platform::mls::StorageMap{{{4, 16, 1}, {9, 9}}}));
  EXPECT_EQ(run(load_history(store, kStoredConversation, kFriend, {})).value(),
            (std::vector<DecryptedMessage>{{kFriend, 1, "saved by the send"}, {kFriend, 2, "message 2"},
                                           {kFriend, 3, "message 3"}}));
  EXPECT_EQ(run(store.message_times(kStoredConversation.to_string())).value(),
            (std::vector<MessageTime>{{2, "t2"}, {3, "t3"}}));
  EXPECT_EQ(run(store.last_seen_message_id(kStoredConversation.to_string())).value(), 4);

  // A fetch that brought nothing leaves the file as it was.
  const std::uint32_t writes = testing::write_transactions(store_file());
  ASSERT_TRUE(run(save_fetched_history(store, kStoredConversation, {}, std::nullopt, {})));
  EXPECT_EQ(testing::write_transactions(store_file()), writes);
  EXPECT_EQ(run(store.last_seen_message_id(kStoredConversation.to_string())).value(), 4);
}

TEST_F(FetchWrite, AStatementFailingHalfWayWritesNothing) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation(kStoredConversation.to_string(), "alice")));
  store_entry_to_remove(store);
  for (const std::string trigger : {
           "CREATE TRIGGER refuse BEFORE INSERT ON mls_entries BEGIN SELECT RAISE(ABORT, 'refused'); END",
           "CREATE TRIGGER refuse BEFORE DELETE ON mls_entries BEGIN SELECT RAISE(ABORT, 'refused'); END",
           "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END",
           "CREATE TRIGGER refuse BEFORE UPDATE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END",
       }) {
    RawDatabase(store_file()).execute(trigger);
    auto saved = run(save_fetched_history(store, kStoredConversation, fetched(5), 5, kChangedEntries));
    ASSERT_FALSE(saved) << trigger;
    EXPECT_NE(saved.error().text().find("refused"), std::string::npos) << saved.error().text();
    EXPECT_EQ(state(), std::make_tuple(0, 0, 1)) << trigger;
    RawDatabase(store_file()).execute("DROP TRIGGER refuse");
  }
  ASSERT_TRUE(run(save_fetched_history(store, kStoredConversation, fetched(5), 5, kChangedEntries)));
  EXPECT_EQ(state(), std::make_tuple(5, 5, 1));
  EXPECT_EQ(run(store.mls_entries()).value(), (platform::mls::StorageMap{{{4, 16, 1}, {9, 9}}}));
}

// The writer's part runs in a child process, which the test kills while the transaction is open.
TEST_F(FetchWrite, AWriterKilledHalfWayLeavesNeitherRowsNorLastSeen) {
  if (testing::is_child("writer")) {
    auto store = run(Store::open(std::filesystem::path(std::getenv(kFolderVariable)) / kStoreFileName));
    ASSERT_TRUE(store);
    EXPECT_TRUE(run(save_fetched_history(*store, kStoredConversation, fetched(50), 50, kChangedEntries)));
    return;
  }
  {
    Store store = open_store();
    ASSERT_TRUE(run(store.upsert_conversation(kStoredConversation.to_string(), "alice")));
  }
  // Each insert now takes a while, so the transaction stays open long enough to be cut.
  RawDatabase(store_file())
      .execute(
          "CREATE TRIGGER slow BEFORE INSERT ON messages BEGIN SELECT count(*) FROM (WITH RECURSIVE n(x) AS "
          "(SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300000) SELECT x FROM n); END");
  const auto journal = store_file().string() + "-journal";
  // The child's own temporary folders go into this test's, which is removed whatever the child left.
  const int pid = testing::start_test_in_child(
      testing::current_test_name(), "writer",
      {{kFolderVariable, folder_.path().string()}, {"TMPDIR", folder_.path().string()}});
  ASSERT_GT(pid, 0);
  bool writing = false;
  for (int i = 0; i < 30000 && !writing; ++i) {
    writing = std::filesystem::exists(journal);
    if (!writing) std::this_thread::sleep_for(1ms);
  }
  testing::kill_child(pid);
  ASSERT_TRUE(writing) << "the writer never began its transaction";

  RawDatabase(store_file()).execute("DROP TRIGGER slow");
  EXPECT_EQ(state(), std::make_tuple(0, 0, 0));
  Store store = open_store();
  ASSERT_TRUE(run(save_fetched_history(store, kStoredConversation, fetched(50), 50, kChangedEntries)));
  EXPECT_EQ(state(), std::make_tuple(50, 50, 1));
}

}  // namespace
}  // namespace tirna::core::store_tests

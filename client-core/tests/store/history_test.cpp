// The conversation list and the history as the session reads and writes them: ids that are not
// UUIDs, the filter order of a history load, call signals, and a save that fails.

#include <algorithm>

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

const Uuid kOwn = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
const Uuid kBlocked = Uuid::parse("22222222-2222-4222-8222-222222222222").value();

class History : public testing::StoreTest {
 protected:
  // Goes through the store's own insert, not save_history_message, so a test can store a sender
  // that is no UUID, which the typed DecryptedMessage could not carry.
  void insert(const Store& store, std::int64_t id, std::string sender, std::string text) {
    ASSERT_TRUE(run(store.insert_message(kStoredConversation.to_string(),
                                         NewMessage{id, std::move(sender), std::move(text), std::nullopt})));
  }
  std::vector<std::int64_t> ids_of(const std::vector<DecryptedMessage>& messages) {
    std::vector<std::int64_t> ids;
    for (const auto& m : messages) ids.push_back(m.id);
    return ids;
  }
};

// The store itself takes any string as a conversation id: all three rows are listed by
// list_conversations. The filter sits in stored_conversations, which drops "not-a-uuid" but
// accepts the braced spelling and yields the same Uuid as kFriend, so two remain.
TEST_F(History, StoredConversationsLeaveOutIdsThatAreNotUuids) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation("not-a-uuid", "broken")));
  ASSERT_TRUE(run(store.upsert_conversation(kStoredConversation.to_string(), "alice")));
  ASSERT_TRUE(run(store.upsert_conversation("{33333333-3333-4333-8333-333333333333}", "braced")));
  EXPECT_EQ(run(store.list_conversations()).value().size(), 3u);
  auto conversations = run(stored_conversations(store)).value();
  // Sorted by name, so the check doesn't depend on the order in which the rows come back.
  std::ranges::sort(conversations, {}, &StoredConversation::peer_username);
  EXPECT_EQ(conversations, (std::vector<StoredConversation>{{kStoredConversation, "alice"}, {kFriend, "braced"}}));
}

TEST_F(History, LoadingDropsBadSendersThenKeepsOwnMessagesThenDropsBlockedOnes) {
  Store store = open_store();
  // The ids go in as 4, 1, 2, 3, 0, so an ascending result can only come from ordering by id, not
  // from the order of insertion.
  insert(store, 4, kFriend.to_string(), "friend, later");
  insert(store, 1, kBlocked.to_string(), "blocked");
  insert(store, 2, "not-a-uuid", "unknown sender");
  insert(store, 3, kOwn.to_string(), "own");
  insert(store, 0, kFriend.to_string(), "friend");

  // kOwn is in the blocked list on purpose. Row 2 falls out for its sender, row 1 because it is
  // blocked, and row 3 stays because own messages are kept before the blocked list is consulted;
  // 0, 3 and 4 remain.
  auto filtered = run(load_history(store, kStoredConversation, kOwn, {kOwn, kBlocked})).value();
  EXPECT_EQ(filtered, (std::vector<DecryptedMessage>{{kFriend, 0, "friend"}, {kOwn, 3, "own"},
                                                     {kFriend, 4, "friend, later"}}));
  // With nobody blocked row 1 comes back, while row 2 is still dropped: a bad sender id doesn't
  // depend on the blocked list.
  EXPECT_EQ(ids_of(run(load_history(store, kStoredConversation, kOwn, {})).value()),
            (std::vector<std::int64_t>{0, 1, 3, 4}));
}

TEST_F(History, SavingKeepsTheFirstRowAndNeverACallSignal) {
  Store store = open_store();
  const std::string envelope = crypto::encode_call_envelope(crypto::CallSignal{crypto::CallSignal::Presence{kFriend}});
  run(save_history_message(store, kStoredConversation, {kFriend, 1, envelope}, "t1"));
  run(save_history_message(store, kStoredConversation, {kFriend, 2, "hello"}, "2023-11-14T22:13:20Z"));
  // The second save of id 2 brings another text and no time. Neither replaces what the first one
  // stored, and it is no error.
  run(save_history_message(store, kStoredConversation, {kFriend, 2, "hello again"}, std::nullopt));
  EXPECT_EQ(run(load_history(store, kStoredConversation, kOwn, {})).value(),
            (std::vector<DecryptedMessage>{{kFriend, 2, "hello"}}));
  EXPECT_EQ(run(store.message_times(kStoredConversation.to_string())).value(),
            (std::vector<MessageTime>{{2, "2023-11-14T22:13:20Z"}}));
}

TEST_F(History, AFailedSaveIsOnlyADiagnosticLine) {
  StoreLimits limits;
  // Keeps the save from waiting long for the lock that is held against it.
  limits.busy_timeout = 100ms;
  Store store = open_store(limits);
  RawDatabase locker(store_file());
  locker.take_write_lock();
  // Starts recording only after the store is open and the lock is taken, so the text holds what
  // the save wrote.
  testing::RecordedDiagnostics recorded;
  run(save_history_message(store, kStoredConversation, {kFriend, 7, "lost"}, std::nullopt));
  const std::string diagnostics = recorded.text();
  locker.release_lock();
  EXPECT_EQ(diagnostics, "[history] не смог сохранить сообщение id=7: (code: 5) database is locked\n");
  // The lock is free by now, and the row is still absent: the failed save was not kept for a later
  // attempt.
  EXPECT_TRUE(run(load_history(store, kStoredConversation, kOwn, {})).value().empty());
}

}  // namespace
}  // namespace tirna::core::store_tests

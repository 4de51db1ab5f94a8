// The store's statements on a real file: key-value entries, the conversation list with its
// last-seen ids, the history, bound (never spliced) texts and values of the wrong type.

#include "store_test_support.hpp"

namespace tirna::core::store_tests {
namespace {

using testing::kConversationId;
using testing::kSenderId;
using testing::RawDatabase;

class StoreStatements : public testing::StoreTest {};

// A second conversation, used to show that a statement for one conversation leaves the other
// alone.
constexpr std::string_view kOther = "45c48cce-2e2d-4fbd-a3b2-7a2e5c6d7e33";

// Without `created_at` the row is stored with no time, which is not the same as an empty one.
NewMessage message(std::int64_t id, std::string text, std::optional<std::string> created_at = std::nullopt) {
  return NewMessage{id, std::string(kSenderId), std::move(text), std::move(created_at)};
}

TEST_F(StoreStatements, KeyValueEntriesKeepTheLastValueAndTellEmptyFromAbsent) {
  Store store = open_store();
  // The two keys cover both ways of storing: device_id lies in the file as plain bytes,
  // mls_storage is sealed. Overwriting and empty values must behave the same for both.
  for (std::string_view key : {"device_id", "mls_storage"}) {
    EXPECT_EQ(run(store.kv_get(key)).value(), std::nullopt) << key;
    ASSERT_TRUE(run(store.kv_put(key, common::as_bytes("first")))) << key;
    ASSERT_TRUE(run(store.kv_put(key, common::as_bytes("second")))) << key;
    EXPECT_EQ(run(store.kv_get(key)).value(), common::Bytes({'s', 'e', 'c', 'o', 'n', 'd'})) << key;
    ASSERT_TRUE(run(store.kv_put(key, {}))) << key;
    // An empty value comes back as empty bytes, while a key never put gives nullopt as in the
    // first check of the loop.
    EXPECT_EQ(run(store.kv_get(key)).value(), common::Bytes{}) << key;
  }
}

TEST_F(StoreStatements, AnExistingMessageKeepsItsFirstTextAndTime) {
  Store store = open_store();
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(5, "first", "2023-11-14T22:13:20Z"))));
  // Inserting an id that exists succeeds without changing the row, so a message may be delivered
  // twice. The missing time of the second insert does not clear the first one either.
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(5, "second"))));
  // Ids count within a conversation: message 5 of the other one is a row of its own and no
  // duplicate.
  ASSERT_TRUE(run(store.insert_message(kOther, message(5, "elsewhere"))));
  EXPECT_EQ(run(store.load_messages(kConversationId)).value(),
            (std::vector<MessageRow>{{5, std::string(kSenderId), "first"}}));
  EXPECT_EQ(run(store.message_times(kConversationId)).value(),
            (std::vector<MessageTime>{{5, "2023-11-14T22:13:20Z"}}));
  EXPECT_EQ(run(store.load_messages(kOther)).value().size(), 1u);
}

TEST_F(StoreStatements, HistoryIsAscendingAndTimesLeaveOutRowsWithoutOne) {
  Store store = open_store();
  // The ids go in as 10, -1, 3, so insertion order cannot pass for ascending order. Sorting them
  // as text would put 10 before 3, so the expected -1, 3, 10 also shows that they compare as
  // numbers.
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(10, "ten", "t10"))));
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(-1, "minus one"))));
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(3, "three", "t3"))));
  const auto rows = run(store.load_messages(kConversationId)).value();
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{-1, 3, 10}));
  // Message -1 was stored without a time and is left out here, although the history above holds
  // it.
  EXPECT_EQ(run(store.message_times(kConversationId)).value(), (std::vector<MessageTime>{{3, "t3"}, {10, "t10"}}));
}

TEST_F(StoreStatements, UpsertReplacesOnlyTheLabelAndLastSeenNeverCreatesARow) {
  Store store = open_store();
  // Setting the id for an unknown conversation succeeds and does nothing. Reading it gives 0, the
  // same answer as for a new conversation, so 0 does not tell whether the row exists; the empty
  // list does.
  ASSERT_TRUE(run(store.set_last_seen_message_id(7, kConversationId)));
  EXPECT_EQ(run(store.last_seen_message_id(kConversationId)).value(), 0);
  EXPECT_TRUE(run(store.list_conversations()).value().empty());

  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice")));
  EXPECT_EQ(run(store.last_seen_message_id(kConversationId)).value(), 0);
  ASSERT_TRUE(run(store.set_last_seen_message_id(42, kConversationId)));
  // Writing the conversation again must update the row in place. Replacing the whole row would
  // reset the last-seen id from 42 to 0.
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice, bob")));
  EXPECT_EQ(run(store.last_seen_message_id(kConversationId)).value(), 42);
  EXPECT_EQ(run(store.list_conversations()).value(),
            (std::vector<ConversationRow>{{std::string(kConversationId), "alice, bob"}}));
}

TEST_F(StoreStatements, DeletingAConversationOrItsMessagesLeavesTheOtherInPlace) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice")));
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(1, "hello"))));
  // Conversations and messages are deleted separately: the history stays readable without its
  // conversation row, and a caller that wants both gone must make both calls.
  ASSERT_TRUE(run(store.delete_conversation(kConversationId)));
  EXPECT_TRUE(run(store.list_conversations()).value().empty());
  EXPECT_EQ(run(store.load_messages(kConversationId)).value().size(), 1u);

  // The conversation is put back so that both kinds of row exist again before the opposite
  // deletion is tried.
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice")));
  ASSERT_TRUE(run(store.delete_messages(kConversationId)));
  EXPECT_TRUE(run(store.load_messages(kConversationId)).value().empty());
  EXPECT_EQ(run(store.list_conversations()).value().size(), 1u);
}

TEST_F(StoreStatements, AConversationMarkedAsLeftIsUnlistedUntilUnmarkedOrWrittenAgain) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice")));
  ASSERT_TRUE(run(store.upsert_conversation(kOther, "bob")));
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(1, "hello"))));
  ASSERT_TRUE(run(store.set_last_seen_message_id(9, kConversationId)));
  const std::vector<ConversationRow> other_only = {{std::string(kOther), "bob"}};

  // Leaving only hides the conversation from the list. Its message and its last-seen id of 9 stay,
  // so unmarking brings it back as it was.
  ASSERT_TRUE(run(store.set_conversation_left(kConversationId, true)));
  EXPECT_EQ(run(store.list_conversations()).value(), other_only);
  EXPECT_EQ(run(store.load_messages(kConversationId)).value().size(), 1u);
  EXPECT_EQ(run(store.last_seen_message_id(kConversationId)).value(), 9);
  ASSERT_TRUE(run(store.set_conversation_left(kConversationId, false)));
  EXPECT_EQ(run(store.list_conversations()).value().size(), 2u);

  ASSERT_TRUE(run(store.set_conversation_left(kConversationId, true)));
  // Writing the conversation clears the mark by itself, without a call to set_conversation_left,
  // and still keeps the last-seen id.
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice, carol")));
  EXPECT_EQ(run(store.list_conversations()).value().size(), 2u);
  EXPECT_EQ(run(store.last_seen_message_id(kConversationId)).value(), 9);
}

TEST_F(StoreStatements, TextsAreBoundAsValuesNeverReadAsSql) {
  Store store = open_store();
  // Spliced into a statement, the single quote would end the string literal and the rest would run
  // as SQL. The second text adds a double quote for the other quoting style.
  const std::string id = "x'); DROP TABLE messages; --";
  const std::string label = "o'brien\"; DELETE FROM conversations; --";
  ASSERT_TRUE(run(store.upsert_conversation(id, label)));
  // The two texts are used crosswise, so conversation id, label, sender and message text each
  // receive one of them.
  ASSERT_TRUE(run(store.insert_message(id, NewMessage{1, label, id, std::nullopt})));
  EXPECT_EQ(run(store.list_conversations()).value(), (std::vector<ConversationRow>{{id, label}}));
  EXPECT_EQ(run(store.load_messages(id)).value(), (std::vector<MessageRow>{{1, label, id}}));
}

TEST_F(StoreStatements, AValueOfTheWrongTypeFailsTheWholeRead) {
  Store store = open_store();
  ASSERT_TRUE(run(store.upsert_conversation(kConversationId, "alice")));
  ASSERT_TRUE(run(store.insert_message(kConversationId, message(1, "fine"))));
  {
    // SQLite keeps a type with each value rather than enforcing the column's, so text that is no
    // number and a blob can be stored where an integer and a text belong. The store stays open
    // meanwhile, and its next reads meet the changed rows.
    RawDatabase db(store_file());
    db.execute("UPDATE conversations SET last_seen_message_id = 'soon'");
    db.execute("INSERT INTO messages (conversation_id, id, sender_user_id, text) VALUES ('" +
               std::string(kConversationId) + "', 2, '" + std::string(kSenderId) + "', X'00ff')");
  }
  auto last_seen = run(store.last_seen_message_id(kConversationId));
  ASSERT_FALSE(last_seen);
  EXPECT_NE(last_seen.error().text().find("expected INTEGER"), std::string::npos) << last_seen.error().text();
  // Message 1 is intact, yet the read gives an error and not a shortened history, so a caller
  // cannot take a partial result for the whole.
  auto history = run(store.load_messages(kConversationId));
  ASSERT_FALSE(history);
  EXPECT_NE(history.error().text().find("expected TEXT"), std::string::npos) << history.error().text();
}

}  // namespace
}  // namespace tirna::core::store_tests

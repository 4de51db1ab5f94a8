#pragma once
// The store's statements, each run on a connection the caller holds. Values are always bound to
// "?" parameters; nothing is ever put into the SQL text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::store {

// Creates the tables when missing and adds the columns an earlier store lacks: `created_at`
// to `messages`, `has_left` to `conversations`.
common::Result<void> create_schema(Connection& connection);

common::Result<std::optional<common::Bytes>> select_kv(Connection& connection, std::string_view key);
common::Result<void> upsert_kv(Connection& connection, std::string_view key, common::ByteView value);

common::Result<void> upsert_conversation(Connection& connection, std::string_view id, std::string_view peer_username);
common::Result<void> delete_conversation(Connection& connection, std::string_view id);
common::Result<void> set_conversation_left(Connection& connection, std::string_view id, bool left);
common::Result<std::vector<ConversationRow>> list_conversations(Connection& connection);

common::Result<void> insert_message(Connection& connection, std::string_view conversation_id,
                                    const NewMessage& message);
common::Result<std::vector<MessageRow>> load_messages(Connection& connection, std::string_view conversation_id);
common::Result<std::vector<MessageTime>> message_times(Connection& connection, std::string_view conversation_id);
common::Result<void> delete_messages(Connection& connection, std::string_view conversation_id);

common::Result<std::int64_t> last_seen_message_id(Connection& connection, std::string_view conversation_id);
common::Result<void> set_last_seen_message_id(Connection& connection, std::int64_t value,
                                              std::string_view conversation_id);

// A row of the MLS state as stored: the entry's key and its sealed value.
struct StoredMlsEntry {
  common::Bytes key;
  common::Bytes sealed;
};
common::Result<std::vector<StoredMlsEntry>> select_mls_entries(Connection& connection);
common::Result<void> upsert_mls_entry(Connection& connection, common::ByteView key, common::ByteView value);
common::Result<void> delete_mls_entry(Connection& connection, common::ByteView key);
common::Result<void> delete_all_mls_entries(Connection& connection);

// Runs `body(connection)` inside one write transaction, committed only when it succeeds.
template <class Body>
common::Result<void> in_transaction(Connection& connection, Body body) {
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return begun;
  common::Result<void> done = body(connection);
  if (done) done = connection.execute("COMMIT");
  // A failed COMMIT may leave the transaction open; the rollback ends it either way.
  if (!done && connection.in_transaction()) (void)connection.execute("ROLLBACK");
  return done;
}

}  // namespace tirna::core::store

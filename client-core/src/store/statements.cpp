/*
 * Holds the store's SQL text and runs it on a connection the caller supplies. Prepared statements
 * go through three helpers, change for writes, all_rows for lists and first_row for a single
 * optional value, which prepare, let a callback bind, step, and pass the first failure up.
 * create_schema has to succeed before the rest, since the other functions expect its tables and
 * columns. Nothing here opens a transaction, so a caller whose writes must stand or fall together
 * wraps them in in_transaction. Sealed values pass through as they are.
 */
#include "statements.hpp"
#include "tirna/common/try.hpp"

#include <algorithm>

namespace tirna::core::store {
namespace {

constexpr const char* kCreateKv = "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value BLOB NOT NULL)";
constexpr const char* kCreateConversations = R"sql(CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    peer_username TEXT NOT NULL,
    last_seen_message_id INTEGER NOT NULL DEFAULT 0,
    has_left INTEGER NOT NULL DEFAULT 0
))sql";
// The key pairs both columns, so message 7 may exist once in each of two conversations, while a
// second 7 in the same one is a conflict. created_at is not in this text: create_schema adds it in
// a later step, to a new table as well as an old one.
constexpr const char* kCreateMessages = R"sql(CREATE TABLE IF NOT EXISTS messages (
    conversation_id TEXT NOT NULL,
    id INTEGER NOT NULL,
    sender_user_id TEXT NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY (conversation_id, id)
))sql";
// The MLS state, one row per entry of its storage map; values sealed like the secret entries.
constexpr const char* kCreateMlsEntries = "CREATE TABLE IF NOT EXISTS mls_entries (key BLOB PRIMARY KEY, value BLOB NOT NULL)";
constexpr std::string_view kTableColumns = "SELECT name FROM pragma_table_info(?)";
// Nullable and without a default: rows already there get NULL, and message_times passes over them.
constexpr const char* kAddCreatedAt = "ALTER TABLE messages ADD COLUMN created_at TEXT";
// SQLite adds a NOT NULL column only with a non-null default; the 0 makes existing conversations
// count as not left.
constexpr const char* kAddHasLeft = "ALTER TABLE conversations ADD COLUMN has_left INTEGER NOT NULL DEFAULT 0";

constexpr std::string_view kSelectKv = "SELECT value FROM kv WHERE key = ?";
constexpr std::string_view kUpsertKv =
    "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
// Adding a known conversation again renames its peer and brings it back if it was left, but keeps
// the last seen id: a row at last seen 40 with has_left 1 ends at 40 and 0.
constexpr std::string_view kUpsertConversation =
    "INSERT INTO conversations (id, peer_username) VALUES (?, ?) "
    "ON CONFLICT(id) DO UPDATE SET peer_username = excluded.peer_username, has_left = 0";
// Touches only this table. messages has no foreign key to it, so the message rows stay until
// delete_messages removes them, while the last seen id goes with the row.
constexpr std::string_view kDeleteConversation = "DELETE FROM conversations WHERE id = ?";
constexpr std::string_view kSetHasLeft = "UPDATE conversations SET has_left = ? WHERE id = ?";
// Left conversations keep their row but stay out of this list. Without an ORDER BY, callers cannot
// count on an order.
constexpr std::string_view kListConversations = "SELECT id, peer_username FROM conversations WHERE has_left = 0";
// A message already stored under the same conversation and id stays as it was, so storing a batch
// twice adds nothing; the later text and time are dropped.
constexpr std::string_view kInsertMessage =
    "INSERT INTO messages (conversation_id, id, sender_user_id, text, created_at) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT DO NOTHING";
constexpr std::string_view kLoadMessages =
    "SELECT id, sender_user_id, text FROM messages WHERE conversation_id = ? ORDER BY id";
constexpr std::string_view kMessageTimes =
    "SELECT id, created_at FROM messages WHERE conversation_id = ? AND created_at IS NOT NULL ORDER BY id";
constexpr std::string_view kDeleteMessages = "DELETE FROM messages WHERE conversation_id = ?";
constexpr std::string_view kLastSeen = "SELECT last_seen_message_id FROM conversations WHERE id = ?";
constexpr std::string_view kSetLastSeen = "UPDATE conversations SET last_seen_message_id = ? WHERE id = ?";
constexpr std::string_view kSelectMlsEntries = "SELECT key, value FROM mls_entries";
constexpr std::string_view kUpsertMlsEntry =
    "INSERT INTO mls_entries (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteMlsEntry = "DELETE FROM mls_entries WHERE key = ?";
constexpr const char* kDeleteAllMlsEntries = "DELETE FROM mls_entries";

// Runs `sql` with the parameters `bind` sets, expecting no rows.
template <class Bind>
common::Result<void> change(Connection& connection, std::string_view sql, Bind bind) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // Parameters are filled from the first "?" onwards, so the order of the bind calls has to match
  // the SQL text.
  bind(*statement);
  return statement->run();
}

// Every row of `sql`, each read by `read_row`; one row that cannot be read fails the whole query.
template <class Row, class Bind, class ReadRow>
common::Result<std::vector<Row>> all_rows(Connection& connection, std::string_view sql, Bind bind, ReadRow read_row) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  bind(*statement);
  std::vector<Row> rows;
  // step gives true while there is a row to read and false past the last one. A failure midway
  // drops the rows gathered so far, so a caller does not mistake a short list for the whole.
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return rows;
    auto row = read_row(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

// The first row of `sql` read by `read_row`, none when there is no row.
template <class Row, class Bind, class ReadRow>
common::Result<std::optional<Row>> first_row(Connection& connection, std::string_view sql, Bind bind,
                                             ReadRow read_row) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  bind(*statement);
  auto found = statement->step();
  if (!found) return std::unexpected(std::move(found.error()));
  // No row is a success holding an empty optional, so callers can tell a missing entry from a
  // failed query.
  if (!*found) return std::optional<Row>{};
  auto row = read_row(*statement);
  if (!row) return std::unexpected(std::move(row.error()));
  return std::optional<Row>(std::move(*row));
}

constexpr auto kNoParameters = [](Statement&) {};

// Lists the table's columns and looks for an exact, case-sensitive match. A table that does not
// exist lists no columns, so the answer is false and not an error.
common::Result<bool> has_column(Connection& connection, std::string_view table, std::string_view column) {
  auto names = all_rows<std::string>(
      connection, kTableColumns, [&](Statement& s) { s.bind(table); },
      [](const Statement& row) { return row.text(0); });
  if (!names) return std::unexpected(std::move(names.error()));
  return std::ranges::find(*names, column) != names->end();
}

// Adds a column that a store written by an earlier version lacks.
common::Result<void> add_missing_column(Connection& connection, std::string_view table, std::string_view column,
                                        const char* alter) {
  // SQLite's ADD COLUMN has no IF NOT EXISTS and rejects a duplicate name, so without this check
  // the second open of a store would fail.
  auto present = has_column(connection, table, column);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return {};
  return connection.execute(alter);
}

}  // namespace

// The tables come first because ALTER TABLE fails on a missing one. On a new database messages
// gets created_at here, while conversations already has has_left from its CREATE. A later run
// finds both columns and changes nothing, so this can run at every open.
common::Result<void> create_schema(Connection& connection) {
  for (const char* create : {kCreateKv, kCreateConversations, kCreateMessages, kCreateMlsEntries}) {
    TIRNA_CHECK(connection.execute(create));
  }
  TIRNA_CHECK(add_missing_column(connection, "messages", "created_at", kAddCreatedAt));
  return add_missing_column(connection, "conversations", "has_left", kAddHasLeft);
}

common::Result<std::optional<common::Bytes>> select_kv(Connection& connection, std::string_view key) {
  return first_row<common::Bytes>(
      connection, kSelectKv, [&](Statement& s) { s.bind(key); }, [](const Statement& row) { return row.bytes(0); });
}

common::Result<void> upsert_kv(Connection& connection, std::string_view key, common::ByteView value) {
  return change(connection, kUpsertKv, [&](Statement& s) { s.bind(key).bind(value); });
}

common::Result<void> upsert_conversation(Connection& connection, std::string_view id, std::string_view peer_username) {
  return change(connection, kUpsertConversation, [&](Statement& s) { s.bind(id).bind(peer_username); });
}

common::Result<void> delete_conversation(Connection& connection, std::string_view id) {
  return change(connection, kDeleteConversation, [&](Statement& s) { s.bind(id); });
}

// SQLite has no boolean type, so true is bound as 1 and false as 0, ahead of the id as in the SQL.
common::Result<void> set_conversation_left(Connection& connection, std::string_view id, bool left) {
  return change(connection, kSetHasLeft, [&](Statement& s) { s.bind(std::int64_t{left ? 1 : 0}).bind(id); });
}

common::Result<std::vector<ConversationRow>> list_conversations(Connection& connection) {
  return all_rows<ConversationRow>(connection, kListConversations, kNoParameters,
                                   [](const Statement& row) -> common::Result<ConversationRow> {
                                     auto id = row.text(0);
                                     if (!id) return std::unexpected(std::move(id.error()));
                                     auto peer = row.text(1);
                                     if (!peer) return std::unexpected(std::move(peer.error()));
                                     return ConversationRow{std::move(*id), std::move(*peer)};
                                   });
}

// The five values follow the column order of the INSERT. Only created_at may be NULL; such a
// message is stored and loaded, but message_times leaves it out.
common::Result<void> insert_message(Connection& connection, std::string_view conversation_id,
                                    const NewMessage& message) {
  return change(connection, kInsertMessage, [&](Statement& s) {
    s.bind(conversation_id)
        .bind(message.id)
        .bind(std::string_view(message.sender_user_id))
        .bind(std::string_view(message.text))
        .bind(message.created_at);
  });
}

common::Result<std::vector<MessageRow>> load_messages(Connection& connection, std::string_view conversation_id) {
  return all_rows<MessageRow>(
      connection, kLoadMessages, [&](Statement& s) { s.bind(conversation_id); },
      [](const Statement& row) -> common::Result<MessageRow> {
        auto id = row.integer(0);
        if (!id) return std::unexpected(std::move(id.error()));
        auto sender = row.text(1);
        if (!sender) return std::unexpected(std::move(sender.error()));
        auto text = row.text(2);
        if (!text) return std::unexpected(std::move(text.error()));
        return MessageRow{*id, std::move(*sender), std::move(*text)};
      });
}

// Returns fewer rows than load_messages when some messages have no time, so the two lists are to
// be matched by id and not by position.
common::Result<std::vector<MessageTime>> message_times(Connection& connection, std::string_view conversation_id) {
  return all_rows<MessageTime>(
      connection, kMessageTimes, [&](Statement& s) { s.bind(conversation_id); },
      [](const Statement& row) -> common::Result<MessageTime> {
        auto id = row.integer(0);
        if (!id) return std::unexpected(std::move(id.error()));
        auto created_at = row.text(1);
        if (!created_at) return std::unexpected(std::move(created_at.error()));
        return MessageTime{*id, std::move(*created_at)};
      });
}

common::Result<void> delete_messages(Connection& connection, std::string_view conversation_id) {
  return change(connection, kDeleteMessages, [&](Statement& s) { s.bind(conversation_id); });
}

// Answers 0 both for a conversation whose last seen id was never set and for an id with no row.
common::Result<std::int64_t> last_seen_message_id(Connection& connection, std::string_view conversation_id) {
  auto found = first_row<std::int64_t>(
      connection, kLastSeen, [&](Statement& s) { s.bind(conversation_id); },
      [](const Statement& row) { return row.integer(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  return found->value_or(0);
}

// Only updates: without a conversation row the value is not kept. It is written as given, even
// when lower than the stored one.
common::Result<void> set_last_seen_message_id(Connection& connection, std::int64_t value,
                                              std::string_view conversation_id) {
  return change(connection, kSetLastSeen, [&](Statement& s) { s.bind(value).bind(conversation_id); });
}

common::Result<std::vector<StoredMlsEntry>> select_mls_entries(Connection& connection) {
  return all_rows<StoredMlsEntry>(connection, kSelectMlsEntries, kNoParameters,
                                  [](const Statement& row) -> common::Result<StoredMlsEntry> {
                                    auto key = row.bytes(0);
                                    if (!key) return std::unexpected(std::move(key.error()));
                                    auto value = row.bytes(1);
                                    if (!value) return std::unexpected(std::move(value.error()));
                                    return StoredMlsEntry{std::move(*key), std::move(*value)};
                                  });
}

common::Result<void> upsert_mls_entry(Connection& connection, common::ByteView key, common::ByteView value) {
  return change(connection, kUpsertMlsEntry, [&](Statement& s) { s.bind(key).bind(value); });
}

common::Result<void> delete_mls_entry(Connection& connection, common::ByteView key) {
  return change(connection, kDeleteMlsEntry, [&](Statement& s) { s.bind(key); });
}

common::Result<void> delete_all_mls_entries(Connection& connection) { return connection.execute(kDeleteAllMlsEntries); }

}  // namespace tirna::core::store

/*
 * Puts an asynchronous face on the store: the data methods hand a callback to the connection pool
 * and await its result. Store::open prepares the database, obtains the store key and builds the
 * StoreState that the methods then read. Key-value and MLS entries pass through functions that
 * take the store key, while conversations and messages go straight to the statements. The methods
 * are coroutines that keep only the views, spans and references they are given, so the caller's
 * data and the Store have to live until the task finishes.
 */
#include "tirna/core/store/store.hpp"

#include "entries.hpp"
#include "owner_only.hpp"
#include "pool.hpp"
#include "statements.hpp"
#include "store_key.hpp"
#include "tirna/common/try.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::core {

// Built once, at the end of open, and held as const from then on, so the key and its protection
// can be read without a lock.
struct StoreState {
  std::shared_ptr<store::Pool> pool;
  common::SecretBytes key;
  KeyProtection protection;
};

namespace {

using common::Result;
using platform::async::Task;

// The open's work on its first connection: ownership and rights, tables, migration and sealing.
Result<store::StoreKey> prepare(store::Connection& connection, const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  TIRNA_CHECK(store::make_owner_only(folder, true));
  TIRNA_CHECK(store::make_owner_only(file, false));
  if (auto created = store::create_schema(connection); !created) return std::unexpected(std::move(created.error()));
  // Reads the tables, so it follows create_schema. The answer steers the key step: once sealed
  // values exist a missing key is an error, otherwise a new key may be made.
  auto sealed = store::secrets_sealed(connection);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto key = store::find_or_create_store_key(folder, !*sealed);
  if (!key) return key;
  // Plain secrets are sealed before open hands out the store. If sealing fails the open fails too,
  // but the key is already kept, and the next open looks it up before making another.
  if (!*sealed) {
    if (auto done = store::seal_plain_secrets(connection, key->key); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return key;
}

}  // namespace

Task<Result<Store>> Store::open(std::filesystem::path file, StoreLimits limits) {
  // The key is looked up by the folder's path, so that path must not depend on the working
  // directory. "store.db" alone has an empty parent path; its absolute form names the real folder.
  std::error_code error;
  auto absolute = std::filesystem::absolute(file, error);
  if (error) co_return common::fail(error.message());
  auto pool = store::Pool::create(absolute, limits);
  auto key = co_await pool->run([&](store::Connection& connection) { return prepare(connection, absolute); });
  if (!key) co_return std::unexpected(std::move(key.error()));
  co_return Store(
      std::make_shared<const StoreState>(StoreState{std::move(pool), std::move(key->key), key->protection}));
}

Task<Result<std::optional<common::Bytes>>> Store::kv_get(std::string_view key) const {
  const StoreState& state = *state_;
  co_return co_await state.pool->run(
      [&](store::Connection& connection) { return store::read_entry(connection, state.key, key); });
}

Task<Result<void>> Store::kv_put(std::string_view key, common::ByteView value) const {
  const StoreState& state = *state_;
  co_return co_await state.pool->run(
      [&](store::Connection& connection) { return store::write_entry(connection, state.key, key, value); });
}

Task<Result<void>> Store::upsert_conversation(std::string_view id, std::string_view peer_username) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::upsert_conversation(connection, id, peer_username); });
}

// Removes the conversation's row alone. Its messages need a separate delete_messages call, which
// is a separate write.
Task<Result<void>> Store::delete_conversation(std::string_view id) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::delete_conversation(connection, id); });
}

Task<Result<void>> Store::set_conversation_left(std::string_view id, bool left) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::set_conversation_left(connection, id, left); });
}

Task<Result<std::vector<ConversationRow>>> Store::list_conversations() const {
  co_return co_await state_->pool->run(
      [](store::Connection& connection) { return store::list_conversations(connection); });
}

Task<Result<void>> Store::insert_message(std::string_view conversation_id, const NewMessage& message) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::insert_message(connection, conversation_id, message); });
}

Task<Result<std::vector<MessageRow>>> Store::load_messages(std::string_view conversation_id) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::load_messages(connection, conversation_id); });
}

Task<Result<std::vector<MessageTime>>> Store::message_times(std::string_view conversation_id) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::message_times(connection, conversation_id); });
}

Task<Result<void>> Store::delete_messages(std::string_view conversation_id) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::delete_messages(connection, conversation_id); });
}

Task<Result<std::int64_t>> Store::last_seen_message_id(std::string_view conversation_id) const {
  co_return co_await state_->pool->run(
      [&](store::Connection& connection) { return store::last_seen_message_id(connection, conversation_id); });
}

Task<Result<void>> Store::set_last_seen_message_id(std::int64_t value, std::string_view conversation_id) const {
  co_return co_await state_->pool->run([&](store::Connection& connection) {
    return store::set_last_seen_message_id(connection, value, conversation_id);
  });
}

Task<Result<platform::mls::StorageMap>> Store::mls_entries() const {
  const StoreState& state = *state_;
  co_return co_await state.pool->run(
      [&](store::Connection& connection) { return store::read_mls_entries(connection, state.key); });
}

// One transaction covers the whole span: a failure on the third of five entries undoes the first
// two, and the stored MLS state stays the earlier one.
Task<Result<void>> Store::put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                          crypto::MlsEntriesWrite write) const {
  const StoreState& state = *state_;
  co_return co_await state.pool->run([&](store::Connection& connection) {
    return store::in_transaction(connection, [&](store::Connection& writing) {
      return store::write_mls_entries(writing, state.key, entries, write);
    });
  });
}

Task<Result<void>> Store::save_fetched(std::string_view conversation_id, std::span<const NewMessage> messages,
                                       std::optional<std::int64_t> last_seen,
                                       std::span<const crypto::MlsEntry> mls_entries) const {
  // With nothing to store, no connection is asked for and no write transaction is begun.
  if (messages.empty() && !last_seen && mls_entries.empty()) co_return Result<void>{};
  const StoreState& state = *state_;
  co_return co_await state.pool->run([&](store::Connection& connection) {
    return store::in_transaction(connection, [&](store::Connection& writing) -> Result<void> {
      // MLS entries, messages and the last seen id commit together or not at all. If the id stands
      // at 10 and storing message 12 fails after 11, then 11 and the MLS entries are rolled back
      // and the id stays 10, so it does not move past messages that were not stored.
      TIRNA_CHECK(store::write_mls_entries(writing, state.key, mls_entries, crypto::MlsEntriesWrite::changes));
      for (const NewMessage& message : messages) {
        TIRNA_CHECK(store::insert_message(writing, conversation_id, message));
      }
      // Without a new id the rest still commits and the stored id is left alone.
      if (!last_seen) return {};
      return store::set_last_seen_message_id(writing, *last_seen, conversation_id);
    });
  });
}

KeyProtection Store::key_protection() const noexcept { return state_->protection; }

std::optional<std::string> Store::protection_note() const {
  // Any protection other than the Secret Service gets the note.
  if (state_->protection == KeyProtection::secret_service) return std::nullopt;
  return std::string(i18n::tr("core-protection-note-1"));
}

}  // namespace tirna::core

/*
 * Translates between the plain values callers see and the rows in the database. Names listed in
 * kSecretEntries pass through seal and open_sealed, while other names go straight to the statement
 * helpers. MLS rows are always sealed, each under a name built from its own key. The file's user
 * version records whether older plain secrets have been converted: seal_plain_secrets sets it as
 * its last step, and secrets_sealed reads it.
 */
#include "entries.hpp"

#include "seal.hpp"
#include "statements.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::store {
namespace {

// The file header's user version once secrets are sealed; the tables do not change with it.
constexpr std::int64_t kSealedVersion = 1;
constexpr const char* kMarkSealed = "PRAGMA user_version = 1";

// Key bytes 0x01 0x23 give "mls_entries:0123". The name is authenticated with the value, so
// changing this form would leave existing rows impossible to open.
std::string sealed_name_of_mls_entry(common::ByteView key) { return "mls_entries:" + common::to_hex(key); }

}  // namespace

common::Result<std::optional<common::Bytes>> read_entry(Connection& connection, common::ByteView store_key,
                                                        std::string_view name) {
  auto stored = select_kv(connection, name);
  // A failed select, a missing row and an entry that is not secret are all returned unchanged.
  if (!stored || !*stored || !is_secret_entry(name)) return stored;
  auto plain = open_sealed(store_key, name, **stored);
  // A secret still stored in the clear fails here too, because open_sealed refuses a value without
  // the label.
  if (!plain) return common::fail(common::message_error("core-kv-get-1", {{"key", std::string(name)}}));
  return std::optional<common::Bytes>(std::move(*plain));
}

common::Result<void> write_entry(Connection& connection, common::ByteView store_key, std::string_view name,
                                 common::ByteView value) {
  if (!is_secret_entry(name)) return upsert_kv(connection, name, value);
  return upsert_kv(connection, name, seal(store_key, name, value));
}

common::Result<platform::mls::StorageMap> read_mls_entries(Connection& connection, common::ByteView store_key) {
  TIRNA_TRY(auto rows, select_mls_entries(connection));
  platform::mls::StorageMap map;
  for (const StoredMlsEntry& row : rows) {
    const std::string name = sealed_name_of_mls_entry(row.key);
    auto plain = open_sealed(store_key, name, row.sealed);
    if (!plain) return common::fail(common::message_error("core-kv-get-1", {{"key", name}}));
    map.emplace(row.key, common::SecretBytes(plain->begin(), plain->end()));
    // The map holds its own copy, so the temporary plain buffer is wiped before it is released.
    common::secure_zero(plain->data(), plain->size());
  }
  return map;
}

common::Result<void> write_mls_entries(Connection& connection, common::ByteView store_key,
                                       std::span<const crypto::MlsEntry> entries, crypto::MlsEntriesWrite write) {
  // A whole-state write empties the table first, so keys absent from `entries` disappear;
  // otherwise rows not listed stay as they are.
  if (write == crypto::MlsEntriesWrite::whole_state) TIRNA_CHECK(delete_all_mls_entries(connection));
  for (const crypto::MlsEntry& entry : entries) {
    // An entry without a value asks for its row to be deleted.
    if (!entry.value) {
      TIRNA_CHECK(delete_mls_entry(connection, entry.key));
      continue;
    }
    TIRNA_CHECK(upsert_mls_entry(connection, entry.key, seal(store_key, sealed_name_of_mls_entry(entry.key), *entry.value)));
  }
  return {};
}

common::Result<bool> secrets_sealed(Connection& connection) {
  auto statement = connection.prepare("PRAGMA user_version");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  auto version = statement->integer(0);
  if (!version) return std::unexpected(std::move(version.error()));
  // SQLite starts a new file at user version 0, so this is false until the mark is written.
  return *version >= kSealedVersion;
}

common::Result<void> seal_plain_secrets(Connection& connection, common::ByteView store_key) {
  for (std::string_view name : kSecretEntries) {
    auto stored = select_kv(connection, name);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // Skipping values that already carry the label lets an interrupted run be repeated: if two
    // entries were sealed before a failure, the next run passes over them. Sealing them again
    // would add a layer that a single open_sealed does not remove.
    if (!*stored || looks_sealed(**stored)) continue;
    auto written = upsert_kv(connection, name, seal(store_key, name, **stored));
    // Wiped before the result is checked, so the plain copy is also cleared when the write failed.
    common::secure_zero((*stored)->data(), (*stored)->size());
    if (!written) return written;
  }
  // Reached only when no entry failed; an earlier return leaves the version as it was, so the
  // conversion can be tried again.
  return connection.execute(kMarkSealed);
}

}  // namespace tirna::core::store

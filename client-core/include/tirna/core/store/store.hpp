#pragma once
// The profile's local store: one SQLite database file with the key-value table, the conversation
// list with the last message fetched in each, the decrypted message history, and the MLS state
// one entry of its storage map per row.
//
// Every operation is one statement that commits by itself, run on one of at most ten connections,
// each with a thread of its own: no SQLite call runs on a runtime worker. Copies of a Store share
// one pool, which closes when the last copy is dropped.
//
// Secret key-value entries (kSecretEntries) and the MLS entries are sealed at rest under the profile's store key, kept
// in the desktop's Secret Service or, where none answers, in a key file beside the database.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The file name of the database in a profile folder.
inline constexpr std::string_view kStoreFileName = "store.sqlite";

// Key-value entries whose values are sealed at rest; a later secret entry joins this list.
inline constexpr std::array<std::string_view, 4> kSecretEntries = {
    "login_signing_key", "pending_login_signing_key", "mls_storage", "history_transfer_request"};

// The pool's limits and SQLite's wait for a locked database.
struct StoreLimits {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
  std::chrono::milliseconds busy_timeout = std::chrono::seconds(5);
};

// Where the store key lives.
enum class KeyProtection { secret_service, key_file };

// Removes the store key of the profile folder, kept as `protection` says, once the store is
// closed and nothing it sealed is wanted again; a key that is not there is no failure. Blocks on
// the Secret Service and the disk.
common::Result<void> forget_store_key(const std::filesystem::path& folder, KeyProtection protection);

// Carried by every error that SQLite itself reported: its extended result code.
struct DatabaseError : common::ErrorDetail {
  explicit DatabaseError(int code) : code(code) {}
  int code;
};

struct ConversationRow {
  std::string id;
  std::string peer_username;
  bool operator==(const ConversationRow&) const = default;
};

struct MessageRow {
  std::int64_t id = 0;
  std::string sender_user_id;
  std::string text;
  bool operator==(const MessageRow&) const = default;
};

struct MessageTime {
  std::int64_t id = 0;
  std::string created_at;
  bool operator==(const MessageTime&) const = default;
};

// One history row to insert.
struct NewMessage {
  std::int64_t id = 0;
  std::string sender_user_id;
  std::string text;
  std::optional<std::string> created_at;
};

struct StoreState;

// Ids are UUID text in the 36-character lower-case form; text arguments are borrowed until the
// returned task has finished.
class Store {
 public:
  // Opens or creates `file` (a plain path, never read as a URI), creates the tables, adds the
  // columns a store of an earlier version lacks, and seals secret entries written before sealing.
  static platform::async::Task<common::Result<Store>> open(std::filesystem::path file, StoreLimits limits = {});

  platform::async::Task<common::Result<std::optional<common::Bytes>>> kv_get(std::string_view key) const;
  platform::async::Task<common::Result<void>> kv_put(std::string_view key, common::ByteView value) const;

  // Also brings back a conversation marked as left.
  platform::async::Task<common::Result<void>> upsert_conversation(std::string_view id,
                                                                  std::string_view peer_username) const;
  platform::async::Task<common::Result<void>> delete_conversation(std::string_view id) const;
  // A conversation marked as left keeps its row, last-seen id and messages but is not listed.
  platform::async::Task<common::Result<void>> set_conversation_left(std::string_view id, bool left) const;
  // The conversations not marked as left, in the order the database returns them.
  platform::async::Task<common::Result<std::vector<ConversationRow>>> list_conversations() const;

  // An existing (conversation, id) row is kept as it is.
  platform::async::Task<common::Result<void>> insert_message(std::string_view conversation_id,
                                                             const NewMessage& message) const;
  // Ascending by message id.
  platform::async::Task<common::Result<std::vector<MessageRow>>> load_messages(
      std::string_view conversation_id) const;
  // Ascending by message id; rows without a time are left out.
  platform::async::Task<common::Result<std::vector<MessageTime>>> message_times(
      std::string_view conversation_id) const;
  platform::async::Task<common::Result<void>> delete_messages(std::string_view conversation_id) const;

  // 0 when the conversation has no row.
  platform::async::Task<common::Result<std::int64_t>> last_seen_message_id(std::string_view conversation_id) const;
  // Changes nothing when the conversation has no row.
  platform::async::Task<common::Result<void>> set_last_seen_message_id(std::int64_t value,
                                                                       std::string_view conversation_id) const;

  // Every MLS entry; a row whose value does not open fails the whole read.
  platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() const;
  // In one transaction.
  platform::async::Task<common::Result<void>> put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                                              crypto::MlsEntriesWrite write) const;

  // A fetch's history rows, when given the conversation's new last-seen id, and the MLS entries
  // its processing changed, written in one transaction: after a failure or a crash none of them
  // is written. With nothing to write, nothing is done.
  platform::async::Task<common::Result<void>> save_fetched(std::string_view conversation_id,
                                                           std::span<const NewMessage> messages,
                                                           std::optional<std::int64_t> last_seen,
                                                           std::span<const crypto::MlsEntry> mls_entries) const;

  KeyProtection key_protection() const noexcept;
  // The problem report's line on how this profile's secrets are protected, when it needs one.
  std::optional<std::string> protection_note() const;

 private:
  explicit Store(std::shared_ptr<const StoreState> state) : state_(std::move(state)) {}
  std::shared_ptr<const StoreState> state_;
};

}  // namespace tirna::core

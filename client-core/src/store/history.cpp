/*
 * Converts between the store's rows, which hold ids as text, and the typed messages and
 * conversations used above it. Both write paths leave out call signals, whereas blocked senders
 * are filtered only on loading, so their rows stay in the store. Loading and batch saving hand
 * store errors to the caller; saving a single message only writes a diagnostic.
 */
#include "tirna/core/store/history.hpp"

#include <string>

#include "tirna/common/diagnostics.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

// Whatever decodes as a call envelope counts as a signal, so the decoder alone decides which texts
// are left out of history.
bool is_call_signal(std::string_view text) { return crypto::decode_call_envelope(text).has_value(); }

NewMessage row_of(const DecryptedMessage& message, std::optional<std::string> created_at) {
  return NewMessage{message.id, message.sender_user_id.to_string(), message.text, std::move(created_at)};
}

}  // namespace

Task<Result<std::vector<StoredConversation>>> stored_conversations(const Store& store) {
  auto rows = co_await store.list_conversations();
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  std::vector<StoredConversation> conversations;
  for (auto& row : *rows) {
    // A row whose id does not parse is skipped rather than failing the list, so the result can be
    // shorter than the table.
    if (auto id = common::Uuid::parse(row.id)) conversations.push_back({*id, std::move(row.peer_username)});
  }
  co_return conversations;
}

Task<Result<std::vector<DecryptedMessage>>> load_history(const Store& store, const common::Uuid& conversation_id,
                                                          const common::Uuid& own_user_id,
                                                          const std::unordered_set<common::Uuid>& blocked) {
  const std::string conversation = conversation_id.to_string();
  auto rows = co_await store.load_messages(conversation);
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  std::vector<DecryptedMessage> history;
  for (auto& row : *rows) {
    const auto sender = common::Uuid::parse(row.sender_user_id);
    if (!sender) continue;
    // The user's own messages stay even if their id is in `blocked`. With own id A and blocked {A,
    // B}, rows from A and C are kept and rows from B are dropped.
    if (*sender != own_user_id && blocked.contains(*sender)) continue;
    history.push_back({*sender, row.id, std::move(row.text)});
  }
  co_return history;
}

// The caller gets no sign of failure: a store error ends in the diagnostic, which carries the
// message id and the error but not the message text.
Task<void> save_history_message(const Store& store, const common::Uuid& conversation_id,
                                const DecryptedMessage& message, std::optional<std::string> created_at) {
  if (is_call_signal(message.text)) co_return;
  const std::string conversation = conversation_id.to_string();
  const NewMessage row = row_of(message, std::move(created_at));
  auto saved = co_await store.insert_message(conversation, row);
  if (!saved) {
    common::write_diagnostic("[history] не смог сохранить сообщение id=" + std::to_string(message.id) + ": " +
                             saved.error().text());
  }
}

Task<Result<void>> save_fetched_history(const Store& store, const common::Uuid& conversation_id,
                                        std::span<const FetchedHistory> messages,
                                        std::optional<std::int64_t> last_seen,
                                        std::span<const crypto::MlsEntry> mls_entries) {
  std::vector<NewMessage> rows;
  rows.reserve(messages.size());
  for (const FetchedHistory& fetched : messages) {
    // Only the row is dropped for a call signal; the position and MLS entries passed alongside are
    // not adjusted for it.
    if (!is_call_signal(fetched.message.text)) rows.push_back(row_of(fetched.message, fetched.created_at));
  }
  const std::string conversation = conversation_id.to_string();
  // The store is called even when `rows` is empty, for instance after a batch of nothing but call
  // signals, because `last_seen` and `mls_entries` still have to reach it.
  co_return co_await store.save_fetched(conversation, rows, last_seen, mls_entries);
}

}  // namespace tirna::core

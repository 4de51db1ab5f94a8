#pragma once
// The conversation list and the message history as the session reads and writes them through
// its store: ids as UUIDs, blocked senders left out of the history, call signals never kept.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// A fetched message with the node's time for it, when the node gave one.
struct FetchedHistory {
  DecryptedMessage message;
  std::optional<std::string> created_at;
};

// The stored conversations whose id reads as a UUID, in the store's order.
platform::async::Task<common::Result<std::vector<StoredConversation>>> stored_conversations(const Store& store);

// The conversation's history, ascending by message id. Rows whose sender is not a UUID are left
// out; the own account's messages are kept even when its id is in `blocked`; other senders in
// `blocked` are left out. One row that cannot be read fails the whole call.
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> load_history(
    const Store& store, const common::Uuid& conversation_id, const common::Uuid& own_user_id,
    const std::unordered_set<common::Uuid>& blocked);

// Keeps one message in the history unless it is a call signal; an existing row is kept. A failure
// is a diagnostic line and not reported further.
platform::async::Task<void> save_history_message(const Store& store, const common::Uuid& conversation_id,
                                                 const DecryptedMessage& message,
                                                 std::optional<std::string> created_at);

// A fetch's messages (call signals left out), when given the conversation's new last-seen id, and
// the MLS entries the fetch changed, in one transaction: either all of them are written or none.
platform::async::Task<common::Result<void>> save_fetched_history(const Store& store,
                                                                 const common::Uuid& conversation_id,
                                                                 std::span<const FetchedHistory> messages,
                                                                 std::optional<std::int64_t> last_seen,
                                                                 std::span<const crypto::MlsEntry> mls_entries);

}  // namespace tirna::core

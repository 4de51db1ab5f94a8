#pragma once
// The account's block list (with the session's cache of the blocked ids), one user's display
// name, and the account's do-not-disturb setting; and the conversation list and history as the
// session reads them back, without the messages of blocked users.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The block list in the node's order; on success its ids replace the cached set.
platform::async::Task<common::Result<std::vector<BlockedUser>>> blocked_users(Session& session);

// The cached set of blocked ids; fetched when this session has none yet. Never fails: when the
// list cannot be fetched the failure is a diagnostic line and the set is empty.
platform::async::Task<std::unordered_set<common::Uuid>> blocked_user_ids(Session& session);

// None when the user has no display name.
platform::async::Task<common::Result<std::optional<std::string>>> display_name_of(Session& session,
                                                                                  const common::Uuid& user_id);

// The end of do-not-disturb as the node wrote it; none when it is off.
platform::async::Task<common::Result<std::optional<std::string>>> dnd(Session& session);

// The local conversation list (rows whose id is not a UUID left out).
platform::async::Task<common::Result<std::vector<StoredConversation>>> stored_conversations(Session& session);

// A conversation's stored history, ascending by id, without the messages of blocked users (the
// account's own messages are always kept).
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> load_history(Session& session,
                                                                                   const common::Uuid& conversation_id);

}  // namespace tirna::core

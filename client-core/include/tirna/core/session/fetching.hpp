#pragma once
// Fetching a conversation's new messages: every message after the last one seen, run through the
// conversation's MLS group in the node's order; commits are merged only once every device they
// bring in has been checked against its user's device list and identity key, and application
// messages only count when the MLS sender is the user the node names.

#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Takes the MLS mutex for the whole fetch. Returns the decrypted application messages in the
// node's order, or the failing step's error unchanged. Messages that cannot be processed, whose
// MLS sender is not the user the node names, commits and proposals are left out (each skip is a
// diagnostic line). The MLS state, the history rows and the last-seen id move together:
// when saving fails, the group goes back to its state before the fetch and the next fetch
// processes the same messages again.
//
// A commit whose new device cannot be checked now (its user's device list or identity key could
// not be fetched) ends the fetch before it: what came before is kept, and the next fetch starts at
// that commit.
//
// Messages met once the group no longer holds this device (it was removed) are not passed over:
// a Welcome waiting for the conversation (this device added back) is taken in first and the fetch
// goes on from them with the new group; without one, the next fetch starts at them again.
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> fetch_new_messages(
    Session& session, const common::Uuid& conversation_id);

// The same for a caller that already holds the MLS mutex.
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> fetch_new_messages(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id);

}  // namespace tirna::core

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

// Takes the MLS mutex only to process the messages and save what they changed: the node is asked
// for the messages, the member list and the device facts a commit's check needs (each user's
// device list and identity key) without it, so a send or another conversation's work does not
// wait for those answers. A commit whose users were not asked about yet ends a pass before it;
// once the node has answered about them, the next pass goes on from that commit with the
// messages already fetched. Messages another fetch (or a commit's catch-up) processed meanwhile
// are left out.
//
// Returns the decrypted application messages in the node's order, or the failing step's error
// unchanged; when a later pass fails after earlier ones saved messages, those messages are
// returned and the next fetch meets the failure again. Messages that cannot be processed, whose
// MLS sender is not the user the node names, commits and proposals are left out (each skip is a
// diagnostic line). This device's own posts (the ids its posts were given, or a sender leaf
// that is its own) are never handed to the MLS layer, which cannot decrypt them for their sender:
// they are left out without a line, and the last-seen id passes them. The MLS state, the history
// rows and the last-seen id move together, in one transaction: when saving fails, the group goes
// back to its state before the pass and the next fetch processes the same messages again.
//
// A commit whose new device cannot be checked now (its user's device list or identity key could
// not be fetched) ends the fetch before it: what came before is kept, and the next fetch starts at
// that commit.
//
// Messages met once the group no longer holds this device (it was removed) are not passed over:
// a Welcome waiting for the conversation (this device added back) is taken in first, under the
// MLS mutex, and the fetch goes on from them with the new group; without one, the next fetch
// starts at them again.
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> fetch_new_messages(
    Session& session, const common::Uuid& conversation_id);

// The same for a caller that already holds the MLS mutex; its checks ask the node as they go.
platform::async::Task<common::Result<std::vector<DecryptedMessage>>> fetch_new_messages(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id);

}  // namespace tirna::core

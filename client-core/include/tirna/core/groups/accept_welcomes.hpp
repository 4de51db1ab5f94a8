#pragma once
// Taking in the Welcomes other devices left for this device, and catching up on the conversations
// the node lists for the account that this device never got a Welcome for.
//
// A Welcome is used only when the group it opens is the conversation the node names and every
// other leaf of its tree is a certified device of a user of this node; a GroupInfo for an external
// join passes the same check, its signer being one of those leaves.

#include <cstdint>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// A conversation this device entered, with its group's epoch at that moment.
struct AcceptedConversation {
  common::Uuid conversation_id;
  std::uint64_t epoch = 0;
  bool operator==(const AcceptedConversation&) const = default;
};

// Takes the MLS mutex for the whole call. Joins the group of each waiting Welcome (in the node's
// order), saves the MLS state, writes the conversation's row and acknowledges the Welcome; a
// Welcome that cannot be taken in now stays on the node for the next call (a line on standard
// error). At most every 30 seconds it then runs sync_device_conversations. Fails only when the
// Welcomes cannot be listed ("core-accept-pending-welcomes-1" when this device was disconnected)
// or the local conversation list cannot be read.
platform::async::Task<common::Result<std::vector<AcceptedConversation>>> accept_pending_welcomes(Session& session);

// Brings this device in line with the node's list of the account's conversations: local ones the
// node no longer lists are deleted with their messages, the group information of held groups is
// published again when the last upload was of another epoch, and missing groups are joined by
// external commit (up to three attempts each; a failure is a line on standard error). Returns the
// conversations joined.
platform::async::Task<common::Result<std::vector<AcceptedConversation>>> sync_device_conversations(
    Session& session, const MlsHeld& held);

}  // namespace tirna::core

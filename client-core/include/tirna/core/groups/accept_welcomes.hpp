#pragma once
// Taking in the Welcomes other devices left for this device.
//
// A Welcome is used only when the group it opens is the conversation the node names and every
// other leaf of its tree is a certified device of a user of this node.

#include <optional>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/groups/accepted_conversation.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Takes the MLS mutex for the whole call. Joins the group of each waiting Welcome (in the node's
// order), saves the MLS state, writes the conversation's row and acknowledges the Welcome; a
// Welcome that cannot be taken in now stays on the node for the next call (a diagnostic line).
// At most every 30 seconds it then runs sync_device_conversations (groups/device_sync.hpp).
// Fails only when the Welcomes cannot be listed ("core-accept-pending-welcomes-1" when this
// device was disconnected) or the local conversation list cannot be read.
platform::async::Task<common::Result<std::vector<AcceptedConversation>>> accept_pending_welcomes(Session& session);

// With the MLS mutex held by the caller: the first waiting Welcome for this one conversation that
// can be taken in, taken in as above; none when no such Welcome waits. The device sync does not
// run. Fails as accept_pending_welcomes does.
platform::async::Task<common::Result<std::optional<AcceptedConversation>>> accept_pending_welcome_for(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id);

}  // namespace tirna::core

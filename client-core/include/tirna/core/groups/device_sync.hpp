#pragma once
// Catching up on the conversations the node lists for the account that this device never got a
// Welcome for, and on groups this device was left behind in.
//
// A GroupInfo for an external join is used only when its group is the conversation the node names
// and every other leaf of its tree is a certified device of a user of this node, its signer being
// one of those leaves.

#include <cstdint>
#include <optional>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/groups/accepted_conversation.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Brings this device in line with the node's list of the account's conversations: local ones the
// node no longer lists are deleted with their messages, the group information of held groups is
// published again when the last upload was of another epoch, and missing groups are joined by
// external commit (up to three attempts each; a failure is a diagnostic line). Returns the
// conversations joined.
platform::async::Task<common::Result<std::vector<AcceptedConversation>>> sync_device_conversations(Session& session,
                                                                                                   const MlsHeld& held);

// Joins the conversation's group again by external commit, in place of this device's old leaf,
// for a device whose group state, at `held_epoch`, stays behind the node's: the same join, checks
// and attempts as for a missing group. The epoch joined; none when the node has no group
// information past `held_epoch` or a Welcome waits for this device.
platform::async::Task<common::Result<std::optional<std::uint64_t>>> rejoin_left_behind(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id, std::uint64_t held_epoch);

}  // namespace tirna::core

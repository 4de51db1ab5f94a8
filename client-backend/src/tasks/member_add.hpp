#pragma once
// Adding a person to a conversation. Once the node has taken the commit that adds the person's
// devices, what must follow (each new device's Welcome, then the membership on the node) is kept
// in the profile's store ("pending_member_adds") until it has gone through: a device the group
// now holds is never left without its Welcome because one request failed. The periodic sync
// tries what is left again.

#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// The user typed as `typed` (an address on another node is refused before anything is sent),
// under the MLS mutex from the role gate on: the devices the group does not hold yet are
// claimed, added by one commit, sent their Welcome, and the user is recorded as a member. A
// failure after the commit was taken is returned and stays pending.
platform::async::Task<common::Result<void>> add_conversation_member(core::Session& session,
                                                                    const common::Uuid& conversation_id,
                                                                    std::string_view typed);

// A pending add that failed again, with the failure.
struct FailedMemberAdd {
  common::Uuid conversation_id;
  common::Error error;
};

// The periodic sync's step: under the MLS mutex, the Welcomes not delivered yet and then the
// membership of each pending add; one that goes through is dropped. Returns those that failed
// again, still pending. Fails only when the mutex or the pending list cannot be had.
platform::async::Task<common::Result<std::vector<FailedMemberAdd>>> finish_pending_member_adds(core::Session& session);

}  // namespace tirna::backend

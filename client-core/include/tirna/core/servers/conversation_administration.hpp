#pragma once
// Moderators managing a conversation's members: adding and removing members (each a change of the
// conversation's MLS group, under the MLS mutex), giving a member another role, declining join
// requests and creating invite links. All but the role change pass the conversation gate with
// "moderator".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Adds the devices of the user typed as `typed` (resolved as an address on this node first; one on
// another node is refused before anything is sent) that the group does not hold yet, sends them
// their Welcome, then records the user as a member on the node. Holds the MLS mutex from the gate
// on.
platform::async::Task<common::Result<void>> add_member(Session& session, const common::Uuid& conversation_id,
                                                       std::string_view typed);
// Holds the MLS mutex throughout. Below an owner, the target's role is asked and must be known
// and neither "owner" nor "moderator" ("core-remove-member-1"); the target must be a listed
// member ("core-remove-member-2"). A member whose devices are already out of the group only
// leaves the conversation on the node.
platform::async::Task<common::Result<void>> remove_member(Session& session, const common::Uuid& conversation_id,
                                                          const common::Uuid& user_id);
// Sends the role text unchanged, without a gate: the node decides who may change roles.
platform::async::Task<common::Result<void>> set_member_role(Session& session, const common::Uuid& conversation_id,
                                                            const common::Uuid& user_id, std::string_view role);
platform::async::Task<common::Result<void>> decline_join_request(Session& session,
                                                                 const common::Uuid& conversation_id,
                                                                 std::int64_t request_id);
// The new invite's id.
platform::async::Task<common::Result<common::Uuid>> create_conversation_invite(Session& session,
                                                                               const common::Uuid& conversation_id,
                                                                               std::optional<std::string> expires_at,
                                                                               std::optional<std::int32_t> max_uses);

}  // namespace tirna::core

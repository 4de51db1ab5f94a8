#pragma once
// Putting a user's devices into an existing conversation's group: the devices the group does not
// hold yet are claimed, added by one commit through commit_with_retry, and sent their Welcome.
// The caller holds the MLS mutex and tells the node about the membership itself.

#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The devices added; "core-claim-device-key-packages-1" when the group holds every device of the
// user already. A Welcome that fails is reported after the others went out (send_welcome); the
// commit stands.
platform::async::Task<common::Result<std::vector<NewDevice>>> add_user_devices(Session& session, const MlsHeld& held,
                                                                               const common::Uuid& conversation_id,
                                                                               std::string_view username);

}  // namespace tirna::core

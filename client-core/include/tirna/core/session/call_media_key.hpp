#pragma once
// The key that protects a call's media: the SFrame key of the conversation group's current epoch.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct CallMediaKey {
  std::uint64_t epoch = 0;
  common::SecretBytes key;  // 16 bytes
  video::CallMembers members = {};  // the own leaf, and the user of each leaf whose login name is pinned
};

// None when calls in the conversation are not end-to-end encrypted (the group is then not
// touched); "core-call-mode-downgrade-1" with CallModeDowngrade when the node says so against the
// members' last encrypting note (authenticated_call_mode); otherwise the SFrame key of the group's current epoch, read under the MLS mutex.
platform::async::Task<common::Result<std::optional<CallMediaKey>>> call_media_key(Session& session,
                                                                                  const common::Uuid& conversation_id);

// The SFrame key of the group's current epoch, whatever the conversation's call mode: what a
// running protected call checks for a changed epoch. Its members are left empty when the epoch is
// `known_epoch` (the caller has them).
platform::async::Task<common::Result<CallMediaKey>> call_sframe_key(Session& session, const common::Uuid& conversation_id,
                                                                    std::optional<std::uint64_t> known_epoch = std::nullopt);

}  // namespace tirna::core

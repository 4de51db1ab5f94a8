#pragma once
// Taking a disconnected device's leaves out of the account's conversations. A conversation whose
// removal fails keeps it as a pending removal in the profile's store ("pending_device_removals"),
// tried again by retry_pending_device_removals until its commit succeeds, so a disconnected device
// never stays able to read a conversation because one commit failed once.

#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// A conversation whose removal failed this time, with the failure.
struct FailedLeafRemoval {
  common::Uuid conversation_id;
  common::Error error;
};

// Which leaves go: `gone_key`, the signature key of the disconnected device when known; without
// it, every leaf of the account whose key is not one of `kept_keys` (the account's active
// devices), which finds the leaves of a device the node no longer lists.
struct LeavesToRemove {
  std::optional<common::Bytes> gone_key;
  std::vector<common::Bytes> kept_keys;
};

// Holds the MLS mutex throughout. For every stored conversation whose group holds such a leaf:
// one commit through commit_with_retry; a failure is stored as pending and returned, and the
// next conversation follows. Fails only when the mutex or the conversation list cannot be had.
platform::async::Task<common::Result<std::vector<FailedLeafRemoval>>> remove_device_leaves(core::Session& session,
                                                                                          const LeavesToRemove& leaves);

// The periodic sync's step (and the start of every disconnect): tries each pending removal again
// under the MLS mutex; one that succeeds, or whose group this device no longer holds, is dropped.
// Returns the removals that failed again, still pending.
platform::async::Task<common::Result<std::vector<FailedLeafRemoval>>> retry_pending_device_removals(
    core::Session& session);

}  // namespace tirna::backend

#pragma once
// The key packages this device keeps on the node: every conversation or channel another member
// adds it to uses one up, so a device that is online must never run out.

#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/groups/accepted_conversation.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// How many are published after each sign-in and each refresh the user asks for.
inline constexpr int kKeyPackagesPerRefresh = 10;

// Publishes `count` key packages one after another; the first failure ends the run.
platform::async::Task<common::Result<void>> publish_key_packages(core::Session& session, int count);

// One new key package for each conversation that `accepted` entered by a Welcome (each used one
// up); a failure is a diagnostic line, since the next sign-in or refresh fills the supply again.
platform::async::Task<void> replace_used_key_packages(core::Session& session,
                                                      const std::vector<core::AcceptedConversation>& accepted);

}  // namespace tirna::backend

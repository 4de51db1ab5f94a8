#pragma once
// Every conversation's notification level, as the node keeps it for the account.

#include <string>
#include <unordered_map>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Conversation id to the node's level text; of two rows for one conversation the later wins.
platform::async::Task<common::Result<std::unordered_map<common::Uuid, std::string>>> notification_levels(
    Session& session);

}  // namespace tirna::core

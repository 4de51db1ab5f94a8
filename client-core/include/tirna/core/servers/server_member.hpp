#pragma once
// Making a user a member of a server: the user's devices enter the group of every public channel
// that does not list the user yet, the node learns each of those channel memberships, and last
// the server membership. Private channels are left alone.

#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Takes the MLS mutex for the whole call and needs the invite right on the server. Stops at the
// first failing step with its error; what was done before stays (a later run skips the channels
// that list the user already).
platform::async::Task<common::Result<void>> add_server_member(Session& session, std::string_view username,
                                                              const common::Uuid& server_id);

}  // namespace tirna::core

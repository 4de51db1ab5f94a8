#pragma once
// The clean-up after deleted file messages: the user's own files are deleted on the node too,
// every local copy and partial download goes. Nothing is reported.

#include <cstdint>
#include <utility>
#include <vector>

#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// (message id, sender user id) of each deleted message.
using DeletedMessages = std::vector<std::pair<std::int64_t, common::Uuid>>;

// For each stored message of `conversation` named in `deleted` that carries a file (itself or
// forwarded): an own file's blob is deleted on the node first, and its local copies stay when the
// node refuses that with anything but 404; every other file's copies are removed at once.
platform::async::Task<void> delete_local_file(core::Session& session, common::Uuid conversation,
                                              DeletedMessages deleted);

}  // namespace tirna::backend

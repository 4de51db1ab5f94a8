#pragma once
// Removing a blob from the node, as a session operation: after a failed upload, and when a file
// message is deleted.

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session;

// One DELETE through the authenticated call; its error (a refusal included) as it came.
platform::async::Task<common::Result<void>> delete_blob(Session& session, common::Uuid blob_id);

}  // namespace tirna::core

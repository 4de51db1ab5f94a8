#pragma once
// Moderation on the node: reporting a message, listing and resolving reports, and a server's
// moderation log.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/moderation.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /reports {"conversation_id", "message_id", "reason" (null when not given), "text"}: the new
// report's id, read from the reply's "id" only when it is a JSON integer in the signed 64-bit
// range; otherwise "core-report-1", an error that marks the request as accepted.
platform::async::Task<common::Result<std::int64_t>> report(const NodeApi& api, std::string_view token,
                                                           common::Uuid conversation_id, std::int64_t message_id,
                                                           std::string_view text,
                                                           std::optional<std::string_view> reason);

// POST /servers/{id}/reports/{report}/resolve with a server id, /admin/reports/{report}/resolve
// without one; {"resolution"}.
platform::async::Task<common::Result<void>> post_report_resolve(const NodeApi& api, std::string_view token,
                                                                std::optional<common::Uuid> server_id,
                                                                std::int64_t report_id, std::string_view resolution);

// GET /servers/{id}/reports with a server id, /admin/reports (the whole node's) without one.
platform::async::Task<common::Result<std::vector<Report>>> get_reports(const NodeApi& api, std::string_view token,
                                                                       std::optional<common::Uuid> server_id);

// GET /servers/{id}/mod_log.
platform::async::Task<common::Result<std::vector<ModLogEntry>>> get_mod_log(const NodeApi& api, std::string_view token,
                                                                            common::Uuid server_id);

}  // namespace tirna::core

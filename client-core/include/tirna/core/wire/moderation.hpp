#pragma once
// A server's moderation log and the reports on messages (of a server or of the whole node).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /servers/{id}/mod_log; `action` is kept whatever its text.
struct ModLogEntry {
  std::string actor_username;
  std::string action;
  std::optional<std::string> target_username;
  std::optional<std::string> detail;
  std::string created_at;
};

// One entry of GET /servers/{id}/reports or GET /admin/reports.
struct Report {
  std::int64_t id = 0;
  common::Uuid conversation_id;
  std::optional<std::string> channel_name;
  std::int64_t message_id = 0;
  std::optional<std::string> reporter_username;
  std::optional<common::Uuid> author_id;
  std::optional<std::string> author_username;
  std::string text;
  std::optional<std::string> reason;
  std::string created_at;
};

common::Result<std::vector<ModLogEntry>> read_mod_log(common::json::Input body);
common::Result<std::vector<Report>> read_reports(common::json::Input body);

}  // namespace tirna::core

#pragma once
// What the node administrator's panel draws from: the six answers of the administration API, read
// once when they arrive.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tirna/backend/events.hpp"

namespace tirna::gui {

struct NodeAdminSnapshot {
  nlohmann::json stats, health, settings, invites, users, reports;
};

// Each answer as JSON; a text that is not JSON reads as null.
NodeAdminSnapshot read_node_admin(const backend::NodeAdminData& data);

// A report on whose author "Disable the author" was clicked, waiting for the disable to show.
struct PendingAuthorDisable {
  std::string author_id;
  std::int64_t report_id = 0;
};

}  // namespace tirna::gui

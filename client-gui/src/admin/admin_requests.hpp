#pragma once
// The administration requests the node administrator's panel sends. Every id put into a path is
// read from the node's own data and sent as one percent-encoded segment.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/backend/commands.hpp"

namespace tirna::gui {

using AdminRequest = backend::BackendCommand::AdminRequest;

// Every byte but an ASCII letter, a digit, "-", "_" and "~" as "%XX", so no text can add a
// segment, a query or a fragment.
std::string path_segment(std::string_view text);

AdminRequest registration_mode_request(std::string_view mode);
AdminRequest create_node_invite_request();
// "enable" or "disable" of the account with this id.
AdminRequest account_request(std::string_view user_id, bool enable);
// "actioned" or "dismissed".
AdminRequest resolve_node_report_request(std::int64_t report_id, std::string_view resolution);

// The text under `key` of an object; none for a missing key or another kind of value.
std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key);
// A report's id when it is an integer that fits 64 signed bits, else 0.
std::int64_t node_report_id(const nlohmann::json& report);

}  // namespace tirna::gui

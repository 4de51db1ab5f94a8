#pragma once
// The node administrator's panel: statistics and health, the registration mode, node invites, the
// accounts with enable and disable, and reports on direct messages. Drawn only while the node has
// said the user administers it; every action is one administration request.

#include <string>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The collapsing "Node — administrator" section and its separator; nothing without a snapshot.
void render_node_admin(UiState& state, const CommandSender& send);

// The panel's texts, built from the snapshot's values.
std::string node_stats_line(const nlohmann::json& stats);
// Absent for a null health value.
std::optional<std::string> node_health_line(const nlohmann::json& health);
std::string node_user_label(const nlohmann::json& user);
std::string node_report_label(const nlohmann::json& report);

// Called with each new snapshot: a report waiting on its author's disable is resolved when the
// snapshot shows that account disabled, and dropped otherwise.
void settle_author_disable(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

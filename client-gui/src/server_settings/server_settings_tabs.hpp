#pragma once
// The tabs of the server settings window, each drawn into the window's scroll area from the
// window's record, and the texts they build.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "server_settings/server_rights.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The system's open-file dialog for a picture; none when the user cancels.
using PictureChooser = std::function<std::optional<std::filesystem::path>()>;

struct ServerSettingsTabContext {
  UiState& state;
  ServerSettingsState& window;
  const OwnServerRights& rights;
  const CommandSender& send;
  const PictureChooser& choose_picture;
};

void render_members_tab(const ServerSettingsTabContext& c);
void render_roles_tab(const ServerSettingsTabContext& c);
void render_invites_tab(const ServerSettingsTabContext& c);
void render_moderation_tab(const ServerSettingsTabContext& c);
void render_overview_tab(const ServerSettingsTabContext& c);

// "…" and the id's last six characters, the creator and the joins so far (of the limit).
std::string invite_summary(const core::ServerInviteInfo& invite);
std::string invite_tooltip(const core::ServerInviteInfo& invite);
// The line above a reported text: when, who reported, about whom, where and why.
std::string report_summary(const core::Report& report);
std::string ban_line(const core::ServerBan& ban);
// The label of a ban duration, "?" for one that is not offered.
std::string ban_duration_text(const std::optional<std::uint64_t>& seconds);
// The text of the reported message as the moderator's own copy has it, when it is loaded.
std::optional<std::string> own_copy_of_reported(const UiState& state, const core::Report& report);

}  // namespace tirna::gui

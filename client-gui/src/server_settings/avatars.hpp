#pragma once
// The round pictures of the server settings: a member's avatar and the server's, each asked for
// once and drawn from its texture, or a placeholder until it arrives.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The picture, else the name's initials on the id's colour; `size` points across.
void user_avatar(UiState& state, const Uuid& user, std::string_view name, float size, const CommandSender& send);
// The picture, else "👤" at 0.8 of the size.
void server_avatar(UiState& state, const Uuid& server, float size, const CommandSender& send);

}  // namespace tirna::gui

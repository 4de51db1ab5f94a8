#pragma once
// The server rail: direct messages, one entry per server, adding a server and the refresh button.

#include <cstdint>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Unread messages of the conversations that are not server channels (muted ones count 0).
std::uint64_t direct_message_total(const UiState& state);
// Unread messages of the server's known channels (muted ones count 0).
std::uint64_t server_total(const UiState& state, const Uuid& server);

void render_rail(UiState& state, const CommandSender& send);

}  // namespace tirna::gui

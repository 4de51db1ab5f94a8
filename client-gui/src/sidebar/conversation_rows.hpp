#pragma once
// The rows of the home sidebar's conversation list, painted directly: avatar, name with its
// marks, last-message time, preview line and the unread badge.

#include <span>

#include "sidebar/sidebar_list.hpp"
#include "state/ui_state.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr float kConversationRowHeight = 58;

// One row per entry, each asking once for the conversation's peer and the peer's avatar; a click
// opens the conversation. Only the rows inside `view` (the scroll area's rectangle) are laid out.
void render_conversation_rows(UiState& state, std::span<const SidebarRow> rows, platform::ui::Rect view,
                              const CommandSender& send);

}  // namespace tirna::gui

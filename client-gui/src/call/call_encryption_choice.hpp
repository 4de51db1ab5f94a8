#pragma once
// The "Encrypt calls" entry of the conversation menu. Switching encryption on goes out at once;
// switching it off only opens the confirmation. Offered to those whose role lets them change it
// (any member of a conversation; in a server channel, who may manage channels), shown read-only
// to the others.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

bool may_change_call_encryption(const UiState& state, const Uuid& conversation);

void render_call_encryption_choice(UiState& state, const Uuid& conversation, const CommandSender& send);

}  // namespace tirna::gui

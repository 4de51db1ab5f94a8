#pragma once
// Starts the call room of a conversation in place of any room that runs, and hands the room's
// shared media parts to the window.

#include "loop/backend_state.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::backend {

// The old room is asked to leave; a new room of the same conversation keeps its mute and deafen.
void install_room(Backend& backend, const common::Uuid& conversation_id);

// Restarts the conversation's room when its settled protection differs from `encrypted`.
void restart_room_for_mode(Backend& backend, const common::Uuid& conversation_id, bool encrypted);

}  // namespace tirna::backend

#pragma once
// The call buttons of the shown conversation at the end of the chat header: join its room, or,
// inside it, microphone, sound, camera with its quality, screen sharing with the monitor, leave.
// They own the window's side of a call: the room record and the camera and screen threads.

#include "app/app.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// A fresh room record for `conversation` in place of any other (leaving that one is the backend's
// part of joining), and the JoinRoom command.
void join_room(UiState& state, const Uuid& conversation, const CommandSender& send);

// The microphone switched: on again also brings the sound back.
void toggle_muted(CallView& room, const CommandSender& send);
// The sound switched: off also mutes the microphone, on again restores it as it was.
void toggle_deafened(CallView& room, const CommandSender& send);

void render_room_controls(UiState& state, const DesktopHooks& devices, const Uuid& conversation,
                          const CommandSender& send);

}  // namespace tirna::gui

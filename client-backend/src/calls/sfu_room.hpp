#pragma once
// A room through the node's media server: the session gets the room's controls and video
// sources, starts its audio, announces this user every 8 s, reports the participants, keeps the
// media key current and watches the connection; on leave or loss the conversation and the media
// server are told.

#include "calls/room_task.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_sfu_room(RoomTask& room, core::calls::SfuSession session);

}  // namespace tirna::backend

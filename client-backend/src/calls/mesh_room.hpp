#pragma once
// A room without a media server: one direct link per other participant. The room announces this
// user, invites those already present, answers and settles invitations (both sides inviting at
// once included), follows participants leaving, keeps the media key and the participant list
// current, and on leave closes every link. Audio only.

#include "calls/presence_table.hpp"
#include "calls/room_task.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/crypto/signaling.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> run_mesh_room(RoomTask& room);

// The participant list of one update: the present and the linked users with their `levels`,
// active while linked and their voice still arriving.
platform::async::Task<std::vector<RoomParticipant>> mesh_participants(
    const RoomTask& room, core::calls::MeshCallSession& session, const PresenceTable& presence,
    const std::unordered_map<common::Uuid, float>& levels);

// One delivered signal; failures are logged and the room goes on.
platform::async::Task<void> handle_mesh_signal(const RoomTask& room, core::calls::MeshCallSession& session,
                                               PresenceTable& presence, crypto::CallSignal signal);

}  // namespace tirna::backend

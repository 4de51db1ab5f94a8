/*
 * Swaps the backend's one call room: the old room is told to leave without being waited for, and
 * its successor is spawned and announced to the window.
 */
#include "calls/install_room.hpp"

#include "calls/room_task.hpp"

namespace tirna::backend {

void install_room(Backend& backend, const common::Uuid& conversation_id) {
  std::shared_ptr<RoomHandle> old = std::move(backend.call.room);
  backend.call.room.reset();
  if (old) old->leave();
  // The number travels in the RoomLink and comes back with the room's signals, so late ones from
  // the old room can be told apart even within the same conversation.
  const std::uint64_t generation = ++backend.call.room_generation;
  std::vector<common::Uuid> present;
  if (auto seen = backend.call.peer_presence.find(conversation_id); seen != backend.call.peer_presence.end()) {
    present = fresh_users(seen->second, backend.clock->now());
  }
  auto room = spawn_room(backend.signed_in->session, conversation_id, std::move(present),
                         RoomLink{backend.signals, conversation_id, generation}, backend.clock, backend.call_setup(),
                         backend.executor);
  // The old handle is kept until here only so that its flags can be copied.
  if (old && old->conversation_id() == conversation_id) room->inherit_audio_flags(*old);
  old.reset();
  const RoomShared& shared = room->shared();
  backend.events.send(BackendEvent::RoomJoined{shared.videos, shared.camera, shared.screen, conversation_id});
  backend.call.room = std::move(room);
}

void restart_room_for_mode(Backend& backend, const common::Uuid& conversation_id, bool encrypted) {
  const auto& room = backend.call.room;
  if (!room || room->conversation_id() != conversation_id) return;
  const auto status = room->status();
  // A room whose status is not settled yet is left alone.
  if (status && *status != encrypted) install_room(backend, conversation_id);
}

}  // namespace tirna::backend

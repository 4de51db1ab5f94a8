/*
 * Runs a call over direct links, from joining to leaving, as one coroutine. start_mesh collects
 * what the session needs and starts the audio; run_mesh_room then announces the user, invites
 * those present and loops over commands and ticks until it is asked to leave or the commands end.
 * Progress and the final outcome go back through room.link, while the protection state is left in
 * a shared cell.
 */
#include "calls/mesh_room.hpp"

#include <boost/asio/this_coro.hpp>

#include "calls/room_wait.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {

namespace calls = core::calls;
using platform::async::Task;
using Signal = crypto::CallSignal;

namespace {

common::Error join_failed(const common::Error& error) {
  return common::message_over("core-spawn-room-2", error);
}

// The session with its audio started, or the error that ends the room.
Task<common::Result<std::pair<std::unique_ptr<calls::MeshCallSession>, calls::StartedAudio>>> start_mesh(
    RoomTask& room) {
  auto turn = co_await core::authed_request(*room.session, [](const core::NodeApi& api, std::string_view token) {
    return core::get_turn_config(api, token);
  });
  if (!turn) co_return std::unexpected(join_failed(turn.error()));
  auto key = co_await core::call_media_key(*room.session, room.conversation_id);
  if (!key) co_return std::unexpected(join_failed(key.error()));
  auto session = std::make_unique<calls::MeshCallSession>(crypto::call_room_id(room.conversation_id), room.conversation_id,
                                                          room.session->user_id(), std::move(*turn), std::move(*key),
                                                          room.setup->network);
  // RoomHandle::status() reads this cell: a session with keys stores 1 (protected), one without
  // stores 2.
  room.shared.status->store(session->keys ? 1 : 2);
  // Attached before start(), so the audio begins with the mute and playback settings already
  // chosen. The cells are shared with the handle, and later changes need no command.
  session->set_mute_flag(room.shared.muted);
  session->set_playback_controls(room.shared.controls);
  auto audio = co_await session->start(room.setup->audio);
  if (!audio) co_return std::unexpected(join_failed(audio.error()));
  co_return std::pair{std::move(session), std::move(*audio)};
}

Task<void> report_participants(RoomTask& room, calls::MeshCallSession& session, const PresenceTable& presence) {
  auto levels = session.take_levels();
  auto participants = co_await mesh_participants(room, session, presence, levels.peers);
  room.link.update(std::move(participants), levels.local);
}

Task<void> send(RoomTask& room, const Signal& signal) {
  // The caller keeps its signal, since the presence signal is sent again on later ticks; only this
  // copy is moved away.
  Signal copy = signal;
  co_await room.signals_out(std::move(copy));
}

}  // namespace

Task<std::vector<RoomParticipant>> mesh_participants(const RoomTask& room, calls::MeshCallSession& session,
                                                     const PresenceTable& presence,
                                                     const std::unordered_map<common::Uuid, float>& levels) {
  const auto linked = co_await session.linked_users();
  const auto heard = session.recent_speakers();
  // Asking for a link's state has to be awaited, but participants_of takes a plain predicate, so
  // the answers are gathered first. Linked users who were not heard recently are not asked and
  // count as inactive.
  std::unordered_map<common::Uuid, bool> active;
  for (const auto& user : linked) {
    if (std::ranges::find(heard, user) != heard.end()) active[user] = co_await session.link_state(user);
  }
  co_return participants_of(room, presence, linked, levels, [&](const common::Uuid& user) {
    const auto found = active.find(user);
    return found != active.end() && found->second;
  });
}

Task<void> run_mesh_room(RoomTask& room) {
  // The added one is this user. With a limit of N, N - 1 others may be present; N others are too
  // many.
  if (room.present.size() + 1 > calls::MAX_MESH_PARTICIPANTS) {
    // Refused before anything starts: the others never see this user in their call.
    room.link.closed(common::message_error("core-run-mesh-room-1", {{"MAX_MESH_PARTICIPANTS",
                                                                    std::to_string(calls::MAX_MESH_PARTICIPANTS)}}));
    co_return;
  }
  // If this fails, nothing has been announced yet, so the room ends without sending a Leave.
  auto started = co_await start_mesh(room);
  if (!started) {
    room.link.closed(std::move(started).error());
    co_return;
  }
  auto session = std::move(started->first);
  // Held in an optional so that the audio can be released at a chosen point, after the end has
  // been reported.
  std::optional<calls::StartedAudio> audio(std::move(started->second));
  room.link.started();
  Signal presence_signal{Signal::Presence{session->user_id}};
  co_await send(room, presence_signal);
  PresenceTable presence;
  const auto now = room.clock->now();
  // Marking them first puts them in the participant list from the first update. It also makes
  // their next Presence signal a repeat, which only the side with the smaller id may answer with
  // another invitation.
  for (const auto& user : room.present) (void)presence.mark_present(user, now);
  for (const auto& user : room.present) co_await calls::invite_peer(room.signals_out, *session, user);

  const auto executor = co_await boost::asio::this_coro::executor;
  {
    // The inner scope ends the wait before the closing steps begin.
    RoomWait wait(room.commands, room.wake, executor, std::nullopt);
    for (bool running = true; running;) {
      auto ready = co_await wait.next();
      if (auto* command = std::get_if<RoomCommand>(&ready)) {
        if (auto* signal = std::get_if<Signal>(&command->value)) {
          co_await handle_mesh_signal(room, *session, presence, std::move(*signal));
        } else {
          // The only other room command is Leave.
          running = false;
        }
      } else if (std::holds_alternative<RoomWait::PresenceTick>(ready)) {
        // Others drop a user whose presence is more than 20 s old, so it has to be repeated for as
        // long as the room runs.
        co_await send(room, presence_signal);
      } else if (std::holds_alternative<RoomWait::UpdateTick>(ready)) {
        // A session without keys is not protected and has no epoch to follow.
        if (session->keys) {
          co_await check_key_epoch(
              room, [&] { return session->keys->current().epoch; },
              [&](const core::CallMediaKey& key) { session->set_key(key); });
        }
        co_await report_participants(room, *session, presence);
      } else {
        running = false;  // the commands ended
      }
    }
  }

  // The others are told before the links close, and the end is reported only once they are closed.
  // The empty reason marks an ordinary end rather than a failure.
  Signal leave{Signal::Leave{session->call_id, session->user_id}};
  co_await send(room, leave);
  co_await session->close_all();
  room.link.closed(std::nullopt);
  audio.reset();
}

}  // namespace tirna::backend

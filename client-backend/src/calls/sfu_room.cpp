/*
 * Runs a media-server call from setup to goodbye in one coroutine. The room's shared controls,
 * video and sources are tied to the session before its audio starts; after that a loop handles one
 * ready source at a time. Incoming signals change the presence table, and update ticks read it for
 * the participant report. The loop's exits share one ending, which tells the conversation, the
 * media server and the loop, in that order.
 */
#include "calls/sfu_room.hpp"

#include <boost/asio/this_coro.hpp>

#include "calls/room_wait.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/calls/mesh.hpp"

namespace tirna::backend {

namespace async = platform::async;
namespace calls = core::calls;
using async::Task;
using Signal = crypto::CallSignal;

namespace {

// Sends a copy, because the caller keeps one presence signal and sends it again at each presence
// tick.
Task<void> announce(RoomTask& room, const Signal& signal) {
  Signal copy = signal;
  co_await room.signals_out(std::move(copy));
}

Signal presence_of(const RoomTask& room) { return {Signal::Presence{room.session->user_id()}}; }

Signal leave_of(const RoomTask& room) {
  return {Signal::Leave{crypto::call_room_id(room.conversation_id), room.session->user_id()}};
}

void stop_sources(const RoomTask& room) {
  room.shared.camera->stop();
  room.shared.screen->stop();
}

// Presence and Leave keep the table; offers and answers with the media server go over the
// session's own channel, so an Invite or Answer changes nothing.
void take_signal(const RoomTask& room, PresenceTable& presence, const Signal& signal) {
  if (const auto* leave = std::get_if<Signal::Leave>(&signal.value)) {
    presence.remove(leave->from);
  } else if (const auto* present = std::get_if<Signal::Presence>(&signal.value)) {
    (void)presence.mark_present(present->from, room.clock->now());
  }
}

// The recent speakers serve twice: as the second user list and as the test for being active. A
// speaker missing from the presence table is therefore still listed, and as active.
void report_participants(RoomTask& room, calls::SfuSession& session, const PresenceTable& presence) {
  auto levels = session.levels();
  const auto speakers = session.recent_speakers();
  auto participants = participants_of(room, presence, speakers, levels.peers, [&](const common::Uuid& user) {
    return std::find(speakers.begin(), speakers.end(), user) != speakers.end();
  });
  room.link.update(std::move(participants), levels.local);
}

}  // namespace

Task<void> run_sfu_room(RoomTask& room, calls::SfuSession session) {
  const bool protected_media = session.shared->keys != nullptr;
  room.shared.status->store(protected_media ? 1 : 2);
  room.shared.videos->install(session.shared->video);
  session.set_mute_flag(room.shared.muted);
  session.set_playback_controls(room.shared.controls);
  co_await session.attach_camera(room.shared.camera, room.setup->video);
  co_await session.attach_screen(room.shared.screen, room.setup->video);
  auto started = co_await session.start(room.setup->audio);
  // No Presence has been announced at this point, so a failed start sends no Leave to the
  // conversation; it leaves the media server and reports the error as the reason.
  if (!started) {
    co_await session.leave();
    room.link.closed(common::message_error("core-run-sfu-room-1", {{"e", started.error().text()}}));
    stop_sources(room);
    co_return;
  }
  // Held in an optional so that the ending can drop it at a chosen step instead of at the end of
  // the coroutine.
  std::optional<calls::StartedAudio> audio(std::move(*started));
  room.link.started();
  const Signal presence_signal = presence_of(room);
  co_await announce(room, presence_signal);
  PresenceTable presence;
  const auto now = room.clock->now();
  // Enters the users already in the call, all with the same instant, so that the first update can
  // list them before a Presence of theirs arrives.
  for (const auto& user : room.present) (void)presence.mark_present(user, now);

  const auto executor = co_await boost::asio::this_coro::executor;
  std::optional<ShownText> reason;
  {
    RoomWait wait(room.commands, room.wake, executor, session.lost);
    for (bool running = true; running;) {
      auto ready = co_await wait.next();
      if (auto* command = std::get_if<RoomCommand>(&ready)) {
        if (const auto* signal = std::get_if<Signal>(&command->value)) {
          take_signal(room, presence, *signal);
        } else {
          // A command that is not a call signal ends the room.
          running = false;
        }
      } else if (std::holds_alternative<RoomWait::CommandsEnded>(ready)) {
        running = false;
      } else if (std::holds_alternative<RoomWait::PresenceTick>(ready)) {
        co_await announce(room, presence_signal);
      } else if (std::holds_alternative<RoomWait::UpdateTick>(ready)) {
        // Without media keys the pointer read in the lambda below is null, so this test must stay
        // in front of it.
        if (protected_media) {
          co_await check_key_epoch(
              room, [&] { return session.shared->keys->current().epoch; },
              [&](const core::CallMediaKey& key) { session.set_key(key); });
        }
        report_participants(room, session, presence);
      } else {
        // Only a lost connection sets a reason; after a leave or an ended inbox, closed() gets
        // none.
        reason = common::message_error("core-run-sfu-room-2");
        running = false;
      }
    }
  }

  // The wait's scope has ended here, so its ping tasks are already cancelled while the goodbyes
  // are sent.
  const Signal leave_signal = leave_of(room);
  co_await announce(room, leave_signal);
  co_await session.leave();
  room.link.closed(std::move(reason));
  audio.reset();  // stops capture and playback
  stop_sources(room);
}

}  // namespace tirna::backend

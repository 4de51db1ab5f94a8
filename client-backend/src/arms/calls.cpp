/*
 * Carries out the commands for call rooms. Controls of a running room go straight to its handle
 * and need no session; joining and the encryption settings need one and are dropped without it.
 * The settings are changed at the node first and told to the window afterwards, so a refused
 * change yields only an Error event. Changing a conversation's encryption also sends a note into
 * it and passes the new mode on to the room.
 */
#include "arms/calls.hpp"

#include "calls/install_room.hpp"
#include "loop/dispatch.hpp"
#include "loop/shown.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

void join_room(Backend& backend, const common::Uuid& conversation_id) {
  // Checked before the running room is looked at: when it holds, the join ends with an error and
  // the room state stays as it was.
  if (own_device_in_room(backend.call, conversation_id, backend.clock->now())) {
    backend.events.send(E::Error{common::Error::message("gui-backend-spawn-backend-25")});
    return;
  }
  const auto& room = backend.call.room;
  if (room && room->conversation_id() == conversation_id) {
    // A room still leaving would send its Leave after the new room's presence: the new one is
    // made once the old one has ended.
    if (room->leaving()) backend.call.join_after_end = conversation_id;
    return;
  }
  // Reached when no room is running or the running one belongs to another conversation.
  install_room(backend, conversation_id);
}

// The steps depend on each other in this order: the node's setting, the note to the members, the
// window's events, the room. The first failure ends the chain with one Error event, so the room is
// not restarted unless the note was sent.
Task<void> set_call_encryption(Backend& backend, core::Session& session, const C::SetCallEncryption& command) {
  const common::Uuid conversation_id = command.conversation;
  const bool encrypted = command.encrypted;
  auto put = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_voice_encrypted(api, token, conversation_id, encrypted);
  });
  if (!put) co_return backend.events.send(E::Error{error_text_of(std::move(put).error())});
  const std::string note = core::encode_voice_mode_note(core::new_voice_mode_note(encrypted));
  auto sent = co_await core::send_message(session, conversation_id, note);
  if (!sent) co_return backend.events.send(E::Error{error_text_of(std::move(sent).error())});
  backend.events.send(E::CallEncryption{encrypted, conversation_id});
  // Carries what sending returned together with the account's own user id, so the window can show
  // the note just sent.
  backend.events.send(E::CallEncryptionNote{conversation_id, *sent, session.user_id(), encrypted});
  restart_room_for_mode(backend, conversation_id, encrypted);
}

Task<void> set_server_voice_default(Backend& backend, core::Session& session, const C::SetServerVoiceDefault& command) {
  const common::Uuid server = command.server;
  const bool encrypted = command.encrypted;
  auto put = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_voice_default(api, token, server, encrypted);
  });
  if (!put) co_return backend.events.send(E::Error{error_text_of(std::move(put).error())});
  auto servers = co_await core::list_servers(session);
  // The setting is already stored by now; when the list cannot be read, no event is sent at all.
  if (servers) backend.events.send(E::Servers{std::move(*servers)});
}

// A command that matches none of these alternatives leaves the room untouched.
void control_room(RoomHandle& room, BackendCommand& command) {
  if (std::holds_alternative<C::LeaveRoom>(command.value)) {
    room.leave();
  } else if (const auto* mute = std::get_if<C::SetMuted>(&command.value)) {
    room.set_muted(mute->muted);
  } else if (const auto* deafen = std::get_if<C::SetDeafened>(&command.value)) {
    room.set_deafened(deafen->deafened);
  } else if (const auto* camera = std::get_if<C::SetCamera>(&command.value)) {
    room.set_camera(camera->on);
  } else if (const auto* screen = std::get_if<C::SetScreenShare>(&command.value)) {
    room.set_screen_share(screen->sharing);
  } else if (const auto* volume = std::get_if<C::SetPeerVolume>(&command.value)) {
    room.set_peer_volume(volume->user, volume->gain);
  }
}

}  // namespace

// Room controls are tried first, so leaving or muting works even when there is no session. Without
// a running room a control falls through, matches no branch below and does nothing.
Task<void> run_calls_command(Backend& backend, BackendCommand& command) {
  if (backend.call.room && is_room_control(command.tag())) {
    control_room(*backend.call.room, command);
    co_return;
  }
  core::Session* session = backend.session();
  if (session == nullptr) co_return;
  if (const auto* join = std::get_if<C::JoinRoom>(&command.value)) {
    join_room(backend, join->conversation);
  } else if (const auto* encryption = std::get_if<C::SetCallEncryption>(&command.value)) {
    co_await set_call_encryption(backend, *session, *encryption);
  } else if (const auto* server_default = std::get_if<C::SetServerVoiceDefault>(&command.value)) {
    co_await set_server_voice_default(backend, *session, *server_default);
  }
}

}  // namespace tirna::backend

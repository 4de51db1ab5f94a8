/*
 * Applies the reports of call rooms and message fetches to the backend's state and passes them on
 * as window events. A room's report counts only under the current room generation and a fetched
 * batch only under the signed-in session's generation; others are dropped without an event.
 */
#include "loop/handle_signal.hpp"

#include <utility>

#include "calls/install_room.hpp"
#include "tasks/fetched_messages.hpp"

namespace tirna::backend {
namespace {

// Compares generations because a conversation can be joined again: with generation 5 current, a
// late report of room 4 is dropped even for the same conversation.
bool of_current_room(const Backend& backend, std::uint64_t room_generation) {
  return room_generation == backend.call.room_generation;
}

}  // namespace

platform::async::Task<void> handle_signal(Backend& backend, BackendSignal signal) {
  if (auto* status = std::get_if<BackendSignal::RoomStatus>(&signal.value)) {
    if (!of_current_room(backend, status->room_generation)) co_return;
    // Stays empty when no room is in the slot.
    std::optional<bool> encrypted;
    if (backend.call.room) encrypted = backend.call.room->status();
    backend.events.send(BackendEvent::RoomStatus{encrypted, status->conversation_id});
  } else if (auto* update = std::get_if<BackendSignal::RoomUpdate>(&signal.value)) {
    if (!of_current_room(backend, update->room_generation)) co_return;
    backend.events.send(
        BackendEvent::RoomUpdate{std::move(update->participants), update->conversation_id, update->metric});
  } else if (auto* ended = std::get_if<BackendSignal::RoomEnded>(&signal.value)) {
    if (!of_current_room(backend, ended->room_generation)) co_return;
    // Must come before the waiting join is looked at below, which needs an empty slot.
    if (backend.call.room && backend.call.room->conversation_id() == ended->conversation_id) backend.call.room.reset();
    if (const auto& mode = ended->chosen_mode) {
      backend.events.send(
          BackendEvent::CallEncryptionNote{ended->conversation_id, mode->message_id, mode->sender_id, mode->encrypted});
    }
    backend.events.send(BackendEvent::RoomClosed{std::move(ended->reason), ended->conversation_id});
    // A join asked while this room was leaving.
    if (auto join = std::exchange(backend.call.join_after_end, std::nullopt); join && backend.signed_in && !backend.call.room) {
      // The request was taken out of its slot by the exchange, even when the other conditions
      // fail, so it is tried at one room's end and not kept for a later one.
      install_room(backend, *join);
    }
  } else if (auto* fetched = std::get_if<BackendSignal::Fetched>(&signal.value)) {
    // A batch of a session that has since ended or been replaced is dropped.
    if (!backend.signed_in || backend.signed_in->generation != fetched->session_generation) co_return;
    co_await handle_fetched_messages(backend, fetched->conversation_id, std::move(fetched->messages));
  }
}

}  // namespace tirna::backend

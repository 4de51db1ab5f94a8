/*
 * Empties the session's queue of new-device notices and then its queue of key refusals, sending
 * one event for each item.
 */
#include "tasks/peer_device_events.hpp"

#include <utility>

#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/pinned_keys.hpp"

namespace tirna::backend {

void send_peer_device_events(const EventSink& events, core::Session& session) {
  for (auto& notice : core::take_queued_items(session)) {
    // Compared before the next line moves the name away. A new device of the user's own account is
    // marked as such.
    const bool own_account = notice.username == session.username();
    events.send(BackendEvent::PeerNewDevice{std::move(notice.username), notice.conversation_id, own_account});
  }
  for (auto& refusal : core::take_key_refusals(session)) {
    events.send(BackendEvent::PeerKeyChanged{std::move(refusal.username), refusal.conversation_id});
  }
}

}  // namespace tirna::backend

#pragma once
// What the session queued about peers' devices while it checked leaves (in a fetch or in a
// Welcome): new devices and identity keys changed without proof, as events for the window.

#include "loop/event_sink.hpp"
#include "tirna/core/session/session.hpp"

namespace tirna::backend {

void send_peer_device_events(const EventSink& events, core::Session& session);

}  // namespace tirna::backend

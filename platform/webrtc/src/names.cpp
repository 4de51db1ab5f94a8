/*
 * Gives a codec its default RTCP feedback and maps connection and ICE states to the strings the
 * browser's WebRTC API uses for them.
 */
#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::platform::webrtc {

void add_default_feedback(Codec& codec) {
  // The assignment drops whatever feedback the codec had; video ends up with nack, nack pli and
  // transport-cc in that order, other kinds with nack and transport-cc.
  codec.feedback = {"nack"};
  if (codec.kind == MediaKind::video) codec.feedback.push_back("nack pli");
  codec.feedback.push_back("transport-cc");
}

const char* state_name(ConnectionState state) noexcept {
  switch (state) {
    case ConnectionState::new_: return "new";
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::connected: return "connected";
    case ConnectionState::disconnected: return "disconnected";
    case ConnectionState::failed: return "failed";
    case ConnectionState::closed: return "closed";
  }
  // Reached by a value that no case matches; without a default label a compiler can warn about an
  // enumerator that lacks a case.
  return "unknown";
}

const char* state_name(IceConnectionState state) noexcept {
  switch (state) {
    case IceConnectionState::new_: return "new";
    case IceConnectionState::checking: return "checking";
    case IceConnectionState::connected: return "connected";
    case IceConnectionState::completed: return "completed";
    case IceConnectionState::failed: return "failed";
    case IceConnectionState::disconnected: return "disconnected";
    case IceConnectionState::closed: return "closed";
  }
  return "unknown";
}

}  // namespace tirna::platform::webrtc

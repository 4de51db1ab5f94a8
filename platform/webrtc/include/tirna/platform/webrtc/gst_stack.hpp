#pragma once
// The stack over GStreamer's webrtcbin (libnice for ICE), one pipeline per peer connection, with
// GStreamer's bus served by a GLib main loop on a thread of its own.
//
// What webrtcbin does not do by itself, the layer does: max-bundle; only the configured bind
// addresses handed to the ICE agent (loopback included) and UPnP off; the remote DTLS certificate
// checked against the remote description's fingerprints before any packet or message passes;
// the tracks' msid names and the offered header-extension ids written into its descriptions.

#include <memory>

#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::platform::webrtc {

// The process's stack; GStreamer is initialised on first use.
std::shared_ptr<Stack> gst_stack();

}  // namespace tirna::platform::webrtc

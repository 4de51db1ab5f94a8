#pragma once
// What the backend's call rooms are built with: the WebRTC stack with its resolver, and the way
// to the sound devices, how the camera is encoded. Tests give loopback-only networks and listen to what is played.

#include "tirna/core/calls/call_audio.hpp"
#include "tirna/core/calls/call_video.hpp"
#include "tirna/core/calls/ice.hpp"

namespace tirna::backend {

struct CallSetup {
  core::calls::CallNetwork network;
  core::calls::CallAudioSettings audio;
  core::calls::CallVideoSettings video;
};

}  // namespace tirna::backend

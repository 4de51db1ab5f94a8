#pragma once
// The asynchronous task that runs one remote video track through a Vp8Receiver until it ends.

#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/video/vp8_receiver.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::video {

// What the task needs of a remote track of the WebRTC stack.
class RemoteVideoTrack {
 public:
  virtual ~RemoteVideoTrack() = default;
  // The next RTP packet; nothing when the track has ended or cannot be read.
  virtual platform::async::Task<std::optional<common::Bytes>> next_rtp() = 0;
  virtual platform::async::Task<common::Result<void>> write_rtcp(common::Bytes packet) = 0;
};

// Decoder failure: "[video] декодер VP8 не создан: …" and the task ends without touching the map.
// A failed picture-loss request is logged ("[video] PLI не отправлен: …") and retried a second later.
platform::async::Task<void> vp8_receive_loop(RemoteVideoTrack& track, RemoteVideoInputs inputs,
                                             Clock clock = steady_clock());

}  // namespace tirna::core::video

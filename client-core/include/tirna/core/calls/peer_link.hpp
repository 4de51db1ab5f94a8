#pragma once
// One direct link of a mesh call: a peer connection with one outgoing voice track, the flags the
// call watches, and the queue of voice packets received from the far side.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/calls/ice.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::core::calls {

// The Opus codec of a mesh link: no feedback of its own (the stack's default set adds it).
platform::webrtc::Codec mesh_audio_codec();

// The RTP packets received, oldest first; one reader at a time. The queue ends when the link is
// lost.
struct Inbound {
  explicit Inbound(platform::async::Receiver<common::Bytes> receiver) : queue(std::move(receiver)) {}
  platform::async::Mutex lock;
  platform::async::Receiver<common::Bytes> queue;
};

struct PeerLink {
  std::shared_ptr<platform::webrtc::PeerConnection> pc;
  std::shared_ptr<platform::webrtc::LocalRtpTrack> voice_track;
  platform::async::Watch gathered;
  platform::async::Watch connected;
  platform::async::Watch lost;
  std::shared_ptr<Inbound> inbound;
  std::uint32_t ssrc = 0;
  std::uint8_t payload_type = 0;
  // When the link was made, by the mesh's clock: a link that has not connected 20 s later is
  // given up.
  std::chrono::steady_clock::time_point created_at{};
};

// A link with host candidates on the bind addresses `detect_bind_addrs` finds for the TURN host,
// and the TURN server when `turn` has one. Its remote tracks' packets go to `inbound`.
platform::async::Task<common::Result<PeerLink>> new_peer_connection(std::optional<TurnConfig> turn,
                                                                    const CallNetwork& network,
                                                                    std::chrono::steady_clock::time_point now);

// Closes the link's connection and waits until it has; the stack's error, if any.
platform::async::Task<common::Result<void>> close_peer_connection(const PeerLink& link);

// The next received packet; none once every sender is gone and the queue is empty.
platform::async::Task<std::optional<common::Bytes>> next_packet(const PeerLink& link);

// Reads a remote track's packets into a link's inbound queue until the track ends, the queue is
// closed, or `lost` is set (which closes the queue): the track of a lost link is let go at once,
// even when it stays silent.
platform::async::Task<void> forward_packets(std::shared_ptr<platform::webrtc::RemoteTrack> track,
                                            platform::async::Sender<common::Bytes> inbound,
                                            platform::async::Watch lost);

}  // namespace tirna::core::calls

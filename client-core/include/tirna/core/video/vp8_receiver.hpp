#pragma once
// The decoding of one remote video track: RTP packets in, whole VP8 frames rebuilt, opened with
// the call's SFrame keys, decoded, and the newest picture kept in the session's VideoMap. While
// the picture is lost (at the start, after missing packets or a failed decode) inter frames are
// dropped and a key frame is asked for at most once a second.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/core/video/clock.hpp"
#include "tirna/core/video/video_map.hpp"
#include "tirna/core/video/vp8_rtp.hpp"

namespace tirna::core::video {

namespace detail {
class Vp8Decoder;
}

struct RemoteVideoInputs {
  common::Uuid user;
  // From the track id ("-camera", "-screen"); used only in an unprotected call, screen when absent.
  std::optional<VideoSourceKind> kind;
  // Present in a protected call.
  std::shared_ptr<CallKeys> keys;
  std::shared_ptr<VideoMap> map;
  // The track hands its packets oldest first, after a jitter buffer that waited for late ones: a
  // gap is a loss at once (Vp8SampleBuilder's `in_order`).
  bool in_order = false;
};

class Vp8Receiver {
 public:
  // Fails when libvpx's decoder cannot be made.
  static common::Result<std::unique_ptr<Vp8Receiver>> create(RemoteVideoInputs inputs, Clock clock = steady_clock());
  ~Vp8Receiver();

  // Takes one RTP packet; gives the RTCP picture-loss request to send after it, when one is due.
  std::optional<common::Bytes> on_packet(common::ByteView rtp);
  // Removes every tile this track stored; called when the track ends.
  void finish();

  bool need_key_frame() const noexcept { return need_key_frame_; }

 private:
  Vp8Receiver(RemoteVideoInputs inputs, Clock clock, std::unique_ptr<detail::Vp8Decoder> decoder);
  void on_frame(const AssembledFrame& frame);

  RemoteVideoInputs inputs_;
  Clock clock_;
  std::unique_ptr<detail::Vp8Decoder> decoder_;
  Vp8SampleBuilder builder_;
  bool need_key_frame_ = true;
  std::optional<Instant> last_request_;
  std::vector<VideoSourceKind> kinds_;
  std::uint64_t counter_ = 0;
};

}  // namespace tirna::core::video

#pragma once
// The encoding side of a local video source: VP8 with libvpx at the current quality's size, rate
// and bitrate, sealed with SFrame in a protected call, and the thread that runs it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/core/video/clock.hpp"
#include "tirna/core/video/frame_channel.hpp"
#include "tirna/core/video/video_source.hpp"
#include "tirna/crypto/sframe.hpp"

namespace tirna::core::video {

// One frame for the track: VP8 bytes, sealed in a protected call.
struct EncodedVideoFrame {
  common::Bytes bytes;
  std::chrono::milliseconds duration;
};

// Takes one frame for the send loop; false once the send loop has gone.
using EncodedSink = std::function<bool(EncodedVideoFrame)>;

// Raised from any thread when the far side lost the picture and asks for a key frame; the encoder
// takes it with its next picture.
using KeyFrameWanted = std::shared_ptr<std::atomic<bool>>;

namespace detail {
class Vp8Encoder;
struct EncoderSettings;
}  // namespace detail

// The per-picture steps of the encoding thread. A key frame goes out first, after a pause of
// more than 2 s, after the quality or the picture size changed (the encoder is made again), when
// the far side asked for one, and at least every 2·fps frames unless periodic key frames are off. Failures are logged ("[camera] …") and cost one picture; a frame
// that cannot be sealed is dropped, never sent in the clear.
class CameraEncoder {
 public:
  // Without keys the frames go out unsealed.
  CameraEncoder(bool is_screen, std::shared_ptr<CallKeys> keys, Clock clock = steady_clock(),
                KeyFrameWanted key_wanted = nullptr, bool periodic_keys = true);
  ~CameraEncoder();
  CameraEncoder(const CameraEncoder&) = delete;
  CameraEncoder& operator=(const CameraEncoder&) = delete;

  // The frames for the track for this picture (usually one).
  std::vector<EncodedVideoFrame> encode(const I420Frame& frame);

  std::uint64_t sender_id() const noexcept { return sender_.sender_id(); }

 private:
  bool ensure_encoder(const I420Frame& frame);

  const bool is_screen_;
  const std::shared_ptr<CallKeys> keys_;
  const Clock clock_;
  const KeyFrameWanted key_wanted_;
  const bool periodic_keys_;
  crypto::SframeSender sender_;
  std::unique_ptr<detail::Vp8Encoder> encoder_;
  std::unique_ptr<detail::EncoderSettings> settings_;
  std::optional<Instant> previous_arrival_;
  std::int64_t encoded_ = 0;
  std::uint32_t since_key_ = 0;
};

// Thread body: encodes every picture from `frames` until every sender is gone or `sink` refuses.
// `key_wanted` may be null: nobody asks for key frames.
void camera_encode_loop(FrameReceiver frames, EncodedSink sink, std::shared_ptr<CallKeys> keys, bool is_screen,
                        KeyFrameWanted key_wanted, bool periodic_keys);

}  // namespace tirna::core::video

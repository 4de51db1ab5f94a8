/*
 * Turns raw camera or screen frames into compressed and, when call keys are given, sealed pieces
 * with a duration. camera_encode_loop pulls frames from a channel, runs them through one
 * CameraEncoder and hands the results to a sink until the channel ends, the sink refuses or an
 * exception is caught. The encoder's counters and sender are unlocked, so one thread drives it.
 */
#include "tirna/core/video/camera_encoder.hpp"

#include <algorithm>
#include <string>

#include "tirna/common/diagnostics.hpp"
#include "vp8_codec.hpp"

namespace tirna::core::video {
namespace {

// Used for the first frame, which has no earlier arrival to measure from.
constexpr std::chrono::milliseconds kFirstDuration{66};
constexpr std::chrono::milliseconds kLongestDuration{500};
constexpr std::chrono::seconds kKeyAfterPause{2};

}  // namespace

CameraEncoder::CameraEncoder(bool is_screen, std::shared_ptr<CallKeys> keys, Clock clock, KeyFrameWanted key_wanted,
                             bool periodic_keys)
    : is_screen_(is_screen),
      keys_(std::move(keys)),
      clock_(std::move(clock)),
      key_wanted_(std::move(key_wanted)),
      periodic_keys_(periodic_keys),
      sender_(crypto::SframeSender::with_tag(
          static_cast<std::uint8_t>(is_screen ? VideoSourceKind::Screen : VideoSourceKind::Camera))) {}

CameraEncoder::~CameraEncoder() = default;

bool CameraEncoder::ensure_encoder(const I420Frame& frame) {
  const SourceSettings source = source_settings(voice::video_quality(), is_screen_);
  const detail::EncoderSettings wanted{frame.width, frame.height, source.max_width, source.fps, source.bitrate,
                                      periodic_keys_};
  if (encoder_ && *settings_ == wanted) return true;
  // Reached on the first frame, or when the frame size or quality settings change. If creation
  // fails, encoder_ stays empty and the next frame tries again.
  encoder_.reset();
  auto created = detail::Vp8Encoder::create(wanted);
  if (!created) {
    common::write_diagnostic("[camera] кодировщик не создан: " + created.error().text());
    return false;
  }
  encoder_ = std::make_unique<detail::Vp8Encoder>(std::move(*created));
  settings_ = std::make_unique<detail::EncoderSettings>(wanted);
  encoded_ = 0;
  // Starts the count at the limit so that the first periodic check asks for a key frame: at 30
  // fps, 60 >= 60.
  since_key_ = 2 * wanted.fps;
  return true;
}

std::vector<EncodedVideoFrame> CameraEncoder::encode(const I420Frame& frame) {
  const Instant now = clock_();
  bool force_key = false;
  std::chrono::milliseconds duration = kFirstDuration;
  if (!previous_arrival_) {
    force_key = true;
  } else {
    const auto gap = now - *previous_arrival_;
    force_key = gap > kKeyAfterPause;
    // The duration is the gap since the previous frame, capped. A gap of 40 ms gives 40 ms; one of
    // 3 s gives 500 ms and also forces a key frame.
    duration = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(gap), kLongestDuration);
  }
  previous_arrival_ = now;

  std::vector<EncodedVideoFrame> out;
  if (!ensure_encoder(frame)) return out;
  // Read on its own line because exchange also clears the request; inside the || below it would be
  // skipped whenever a key frame was already forced. It follows ensure_encoder, so a request is
  // not used up when there is no encoder.
  const bool asked = key_wanted_ && key_wanted_->exchange(false);
  force_key = force_key || asked || (periodic_keys_ && since_key_ >= 2 * settings_->fps);
  std::vector<detail::CompressedFrame> compressed;
  const auto encoded = encoder_->encode(frame, encoded_, force_key,
                                        [&](detail::CompressedFrame piece) { compressed.push_back(std::move(piece)); });
  if (!encoded) {
    common::write_diagnostic("[camera] кадр не закодирован: " + encoded.error().text());
    return out;
  }
  ++encoded_;
  for (auto& piece : compressed) {
    since_key_ = piece.key ? 0 : since_key_ + 1;
    common::Bytes bytes = std::move(piece.bytes);
    if (keys_) {
      auto sealed = keys_->seal(sender_, bytes);
      if (!sealed) {
        common::write_diagnostic("[camera] кадр не зашифрован: " + sealed.error().text());
        // A piece that could not be sealed is dropped, not sent in the clear.
        continue;
      }
      bytes = std::move(*sealed);
    }
    out.push_back({std::move(bytes), duration});
  }
  return out;
}

void camera_encode_loop(FrameReceiver frames, EncodedSink sink, std::shared_ptr<CallKeys> keys, bool is_screen,
                        KeyFrameWanted key_wanted, bool periodic_keys) {
  try {
    CameraEncoder encoder(is_screen, std::move(keys), steady_clock(), std::move(key_wanted), periodic_keys);
    while (auto frame = frames.receive()) {
      for (auto& encoded : encoder.encode(*frame)) {
        // A sink that returns false ends the loop, and the remaining pieces of the frame are
        // discarded.
        if (!sink(std::move(encoded))) return;
      }
    }
  } catch (const std::exception& error) {
    // The thread ends; its frame channel closes with it, so the source detaches its sink.
    common::write_diagnostic(std::string("[camera] кодирование остановлено: ") + error.what());
  }
}

}  // namespace tirna::core::video

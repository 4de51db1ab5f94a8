/*
 * Turns one user's RTP packets into RGBA pictures in the map given with the inputs: packets are
 * parsed, assembled into frames, opened when there are keys, and decoded. A loss or a failed
 * decode sets need_key_frame_, which holds back delta frames until a key frame decodes and makes
 * on_packet return picture loss requests at a limited rate. finish() takes the pictures out of the
 * map again.
 */
#include "tirna/core/video/vp8_receiver.hpp"

#include <algorithm>

#include "tirna/crypto/sframe.hpp"
#include "vp8_codec.hpp"

namespace tirna::core::video {
namespace {

constexpr std::chrono::seconds kRequestInterval{1};

}  // namespace

common::Result<std::unique_ptr<Vp8Receiver>> Vp8Receiver::create(RemoteVideoInputs inputs, Clock clock) {
  auto decoder = detail::Vp8Decoder::create();
  if (!decoder) return common::fail(decoder.error());
  return std::unique_ptr<Vp8Receiver>(
      new Vp8Receiver(std::move(inputs), std::move(clock), std::make_unique<detail::Vp8Decoder>(std::move(*decoder))));
}

Vp8Receiver::Vp8Receiver(RemoteVideoInputs inputs, Clock clock, std::unique_ptr<detail::Vp8Decoder> decoder)
    : inputs_(std::move(inputs)), clock_(std::move(clock)), decoder_(std::move(decoder)), builder_(inputs_.in_order) {}

Vp8Receiver::~Vp8Receiver() = default;

std::optional<common::Bytes> Vp8Receiver::on_packet(common::ByteView rtp) {
  const auto packet = parse_rtp(rtp);
  if (!packet) return std::nullopt;
  for (const auto& frame : builder_.push(*packet)) on_frame(frame);
  if (!need_key_frame_) return std::nullopt;
  const Instant now = clock_();
  // The first request goes out at once and the next at least a second later: after one at 10.0 s,
  // a packet at 10.4 s gets nothing and one at 11.0 s asks again.
  if (last_request_ && now - *last_request_ < kRequestInterval) return std::nullopt;
  last_request_ = now;
  return picture_loss_indication(0, packet->header.ssrc);
}

void Vp8Receiver::on_frame(const AssembledFrame& assembled) {
  if (assembled.lost_before) need_key_frame_ = true;
  common::ByteView frame = assembled.bytes;
  // Owns the decrypted bytes that `frame` views after opening, so it has to outlive the block
  // below.
  std::optional<common::Bytes> opened;
  VideoSourceKind kind = inputs_.kind.value_or(VideoSourceKind::Screen);
  if (inputs_.keys) {
    if (frame.size() < crypto::sframe::kHeaderSize || frame[0] != crypto::sframe::kFormat) return;
    // The sender's own tag says which source this is; a kind the map does not know is dropped.
    const std::uint8_t tag = frame[16];
    if (tag != static_cast<std::uint8_t>(VideoSourceKind::Screen) &&
        tag != static_cast<std::uint8_t>(VideoSourceKind::Camera)) {
      return;
    }
    kind = static_cast<VideoSourceKind>(tag);
    opened = inputs_.keys->open(inputs_.user, frame, crypto::sframe::now_ms());
    if (!opened) return;
    frame = *opened;
  }
  if (frame.empty()) return;
  // VP8 clears the low bit of a key frame's first byte. The test has to follow opening, because
  // before that frame[0] is the SFrame format byte.
  if (need_key_frame_ && (frame[0] & 0x01) != 0) return;

  // Collected first, so a frame that fails partway through decoding puts no picture in the map.
  std::vector<std::pair<common::Bytes, std::pair<std::uint32_t, std::uint32_t>>> pictures;
  const auto decoded = decoder_->decode(frame, [&](common::Bytes rgba, std::uint32_t w, std::uint32_t h) {
    pictures.push_back({std::move(rgba), {w, h}});
  });
  if (!decoded) {
    need_key_frame_ = true;
    return;
  }
  need_key_frame_ = false;
  for (auto& [rgba, size] : pictures) {
    ++counter_;
    // Remembers what was put, so that finish() removes just those entries.
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end()) kinds_.push_back(kind);
    inputs_.map->put(inputs_.user, kind, std::move(rgba), counter_, size.first, size.second);
  }
}

void Vp8Receiver::finish() {
  for (const VideoSourceKind kind : kinds_) inputs_.map->remove(inputs_.user, kind);
  kinds_.clear();
}

}  // namespace tirna::core::video

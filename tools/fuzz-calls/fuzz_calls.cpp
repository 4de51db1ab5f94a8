// One fuzz input through one reader of what the far side of a call sends: the first byte picks
// the reader (call_inputs.hpp). Any crash, sanitizer report or broken property below is a finding.
//
// Properties: a call signal written back by our writer reads again to the same signal; an opened
// frame is the protected one without its overhead; the two RTP readers accept the same packets
// with the same payload; no decoded Opus packet is longer than 120 ms; the jitter buffer's delay
// stays within its limit and it plays no frame twice.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "call_inputs.hpp"
#include "input_series.hpp"
#include "tirna/core/audio/jitter_buffer.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/core/video/rtp.hpp"
#include "tirna/core/video/sdp_video_map.hpp"
#include "tirna/core/video/vp8_receiver.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/crypto/signaling.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_calls;
using common::ByteView;

void require(bool property) {
  if (!property) std::abort();
}

void check_envelope(std::string_view payload) {
  (void)crypto::is_chat_message(payload);
  const auto signal = crypto::decode_call_envelope(payload);
  if (!signal) return;
  const auto again = crypto::decode_call_envelope(crypto::encode_call_envelope(*signal));
  require(again && *again == *signal);
}

void check_sframe(ByteView frame) {
  (void)crypto::sframe::sender_tag(frame);
  (void)crypto::sframe::sender_leaf(frame);
  crypto::KeyRing ring(kEpoch, epoch_key());
  const auto opened = crypto::sframe::open(ring, frame, 0);
  require(!opened || opened->size() + crypto::sframe::kOverhead == frame.size());
}

void check_description(std::string_view text) {
  (void)core::video::video_sources_from_sdp(text);
  const auto description = core::calls::parse_session_description(text, platform::webrtc::SdpType::answer);
  if (description) (void)core::video::video_sources_from_sdp(description->sdp);
}

void check_rtp(ByteView packet) {
  const auto audio = core::calls::read_rtp(packet);
  const auto video = core::video::parse_rtp(packet);
  require(audio.has_value() == video.has_value());
  if (!audio) return;
  require(audio->sequence == video->header.sequence && audio->timestamp == video->header.timestamp);
  require(audio->payload.data() == video->payload.data() && audio->payload.size() == video->payload.size());
}

void check_video(ByteView input, bool sealed) {
  core::video::RemoteVideoInputs inputs{.user = sender(),
                                        .kind = core::video::VideoSourceKind::Camera,
                                        .keys = nullptr,
                                        .map = std::make_shared<core::video::VideoMap>(),
                                        .in_order = sealed};
  if (sealed) {
    inputs.keys = std::make_shared<core::video::CallKeys>(kEpoch, epoch_key(),
                                                          core::video::CallMembers{.own_leaf = 1, .leaf_users = {{0, sender()}}});
  }
  auto receiver = core::video::Vp8Receiver::create(std::move(inputs));
  require(receiver.has_value());
  for (const auto& packet : fuzz::read_series(input)) (void)(*receiver)->on_packet(packet.bytes);
  (*receiver)->finish();
}

// A flagged packet is first taken for the next one of a lost packet (in-band FEC).
void check_audio(ByteView input) {
  auto decoder = core::voice::new_opus_decoder();
  require(decoder.has_value());
  for (const auto& packet : fuzz::read_series(input)) {
    if (packet.flag) {
      const auto recovered = core::voice::decode_fec(*decoder, packet.bytes);
      require(!recovered || recovered->size() <= core::voice::MAX_DECODED_SAMPLES);
    }
    const auto samples = core::voice::decode_opus_frame(*decoder, packet.bytes);
    require(!samples || samples->size() <= core::voice::MAX_DECODED_SAMPLES);
  }
}

std::uint32_t read_be(ByteView bytes) {
  std::uint32_t value = 0;
  for (const auto byte : bytes) value = (value << 8) | byte;
  return value;
}

// Each packet's payload is its own serial number, so that a frame played twice shows.
void check_jitter(ByteView input) {
  using Buffer = core::audio::JitterBuffer;
  Buffer buffer;
  auto now = Buffer::Clock::time_point{} + std::chrono::hours(1);
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t serial = 0;
  std::set<common::Bytes> played;
  const auto push = [&] {
    ++serial;
    buffer.push({.sequence = sequence,
                 .timestamp = timestamp,
                 .payload = {static_cast<std::uint8_t>(serial >> 24), static_cast<std::uint8_t>(serial >> 16),
                             static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)}},
                now);
  };
  while (!input.empty()) {
    const auto op = static_cast<JitterOp>(input[0] % static_cast<std::uint8_t>(JitterOp::count));
    input = input.subspan(1);
    switch (op) {
      case JitterOp::push_next:
        ++sequence;
        timestamp += 960;
        push();
        break;
      case JitterOp::push_at:
        if (input.size() < 6) return;
        sequence = static_cast<std::uint16_t>(sequence + read_be(input.first(2)));
        timestamp += read_be(input.subspan(2, 4));
        input = input.subspan(6);
        push();
        break;
      case JitterOp::tick: {
        const auto step = buffer.next(now);
        if (const auto* play = std::get_if<Buffer::Play>(&step)) require(played.insert(play->packet).second);
        break;
      }
      case JitterOp::wait:
        if (input.empty()) return;
        now += std::chrono::milliseconds(input[0]);
        input = input.subspan(1);
        break;
      case JitterOp::count:
        break;
    }
    require(buffer.target_delay() <= Buffer::kMaxDelay);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  const std::string_view text = common::as_text(input);
  switch (static_cast<Selector>(data[0] % static_cast<std::uint8_t>(Selector::count))) {
    case Selector::envelope:
      check_envelope(text);
      break;
    case Selector::sframe:
      check_sframe(input);
      break;
    case Selector::description:
      check_description(text);
      break;
    case Selector::rtp:
      check_rtp(input);
      break;
    case Selector::video:
      check_video(input, false);
      break;
    case Selector::sealed_video:
      check_video(input, true);
      break;
    case Selector::audio:
      check_audio(input);
      break;
    case Selector::jitter:
      check_jitter(input);
      break;
    case Selector::count:
      break;
  }
  return 0;
}

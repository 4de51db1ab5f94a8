// Writes the seed corpus of the calls harness; run by hand when a call format changes:
//   fuzz-calls-seeds tools/fuzz-calls/corpus
// Every seed is what this program's own senders put on the wire: signals, sealed frames, RTP
// packets of the camera and of the voice, and numbering patterns of a jittery path.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>

#include "call_inputs.hpp"
#include "input_series.hpp"
#include "seed_file.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/core/video/camera_encoder.hpp"
#include "tirna/core/video/test_pattern.hpp"
#include "tirna/core/video/vp8_rtp.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/crypto/signaling.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_calls;
using common::Bytes;

std::filesystem::path folder;

void save(const char* name, Selector selector, common::ByteView body) {
  fuzz::write_seed(folder / name, static_cast<std::uint8_t>(selector), body);
}

void save(const char* name, Selector selector, std::string_view text) { save(name, selector, common::as_bytes(text)); }

constexpr std::string_view offer =
    "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n"
    "a=msid:tirna-voice-stream tirna-voice-track\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=candidate:1 1 udp 2122260223 192.0.2.1 50000 typ host\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n"
    "a=msid:tirna-voice-stream tirna-camera-track\r\na=rtpmap:96 VP8/90000\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid: 2 \r\na=msid:tirna-voice-stream   tirna-screen-track\r\n";

void signals() {
  const auto call = *common::Uuid::parse("00000000-0000-0000-0000-0000000000c1");
  const auto other = *common::Uuid::parse("00000000-0000-0000-0000-0000000000b2");
  using Signal = crypto::CallSignal;
  save("envelope_invite", Selector::envelope,
       crypto::encode_call_envelope({Signal::Invite{call, sender(), other, std::string(offer)}}));
  save("envelope_answer", Selector::envelope, crypto::encode_call_envelope({Signal::Answer{call, other, sender(), "v=0\r\n"}}));
  save("envelope_leave", Selector::envelope, crypto::encode_call_envelope({Signal::Leave{call, sender()}}));
  save("envelope_presence", Selector::envelope, crypto::encode_call_envelope({Signal::Presence{sender()}}));
  save("description_offer", Selector::description, offer);
  save("description_json", Selector::description, R"( {"type":"answer","sdp":"v=0\r\nm=video 9 x 96\r\na=mid:v\r\n"} )");
}

void sealed_frame() {
  auto sender = crypto::SframeSender::for_leaf(3, crypto::sframe::kCameraTag);
  const auto frame = crypto::sframe::seal(sender, kEpoch, epoch_key(), Bytes(40, 0x9D));
  save("sframe_camera", Selector::sframe, *frame);
}

void rtp() {
  save("rtp_audio", Selector::rtp, core::calls::rtp_packet({.payload_type = 111, .sequence = 65535, .timestamp = 4'294'966'336, .ssrc = 7, .marker = true}, Bytes{0xF8, 0xFF, 0xFE}));
  // Two CSRCs, a one-word extension and two bytes of padding.
  save("rtp_extended", Selector::rtp,
       Bytes{0xB2, 0x60, 0x00, 0x01, 0, 0, 0x03, 0xC0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2,
             0xBE, 0xDE, 0x00, 0x01, 0x10, 0xFF, 0x00, 0x00, 0x90, 0x10, 0x00, 0x00, 0x02});
}

// Three camera pictures, the key frame first, as the send loop packs them.
Bytes camera_packets(std::shared_ptr<core::video::CallKeys> keys) {
  core::video::CameraEncoder encoder(false, std::move(keys));
  core::video::Vp8Packetizer packetizer(96, 0x5EED, 65533, 90000);
  Bytes series;
  for (std::uint64_t i = 0; i < 3; ++i) {
    for (const auto& frame : encoder.encode(core::video::camera_test_frame(i))) {
      for (const auto& packet : packetizer.packetize(frame.bytes, frame.duration)) fuzz::append_piece(series, packet);
    }
  }
  return series;
}

void video() {
  save("video_camera", Selector::video, camera_packets(nullptr));
  save("sealed_video_camera", Selector::sealed_video,
       camera_packets(std::make_shared<core::video::CallKeys>(
           kEpoch, epoch_key(), core::video::CallMembers{.own_leaf = 0, .leaf_users = {{0, sender()}}})));
}

// Half a second of a tone from an encoder that expects loss, so its packets carry in-band FEC;
// every third packet flagged to be read for the one before it too.
void audio() {
  auto encoder = core::voice::new_opus_encoder(10);
  Bytes series;
  for (int frame = 0; frame < 25; ++frame) {
    Bytes pcm;
    for (std::size_t i = 0; i < core::voice::FRAME_SAMPLES; ++i) {
      const double t = static_cast<double>(frame * core::voice::FRAME_SAMPLES + i) / core::voice::SAMPLE_RATE;
      const auto sample = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 330 * t));
      pcm.push_back(static_cast<std::uint8_t>(sample));
      pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    fuzz::append_piece(series, *core::voice::encode(*encoder, pcm), frame % 3 == 2);
  }
  save("audio_tone", Selector::audio, series);
}

Bytes ops(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

void jitter() {
  const auto next = static_cast<std::uint8_t>(JitterOp::push_next);
  const auto at = static_cast<std::uint8_t>(JitterOp::push_at);
  const auto tick = static_cast<std::uint8_t>(JitterOp::tick);
  const auto wait = static_cast<std::uint8_t>(JitterOp::wait);
  Bytes steady;
  for (int i = 0; i < 80; ++i) steady.insert(steady.end(), {next, wait, 20, tick});
  save("jitter_steady", Selector::jitter, steady);
  // Out of order, repeated, a gap and a late straggler.
  save("jitter_reordered", Selector::jitter,
       ops({next, wait, 20, at, 0, 2, 0, 0, 0x07, 0x80, wait, 5, at, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0x40, tick, wait, 20,
            at, 0, 0, 0, 0, 0, 0, tick, wait, 30, next, next, tick, wait, 20, tick, wait, 200, tick, tick, tick,
            at, 0xFF, 0xFB, 0xFF, 0xFF, 0xED, 0x40, tick}));
  // A sender that starts over far away, and one that comes back after a pause.
  save("jitter_jumps", Selector::jitter,
       ops({next, wait, 20, next, wait, 50, tick, at, 0x80, 0, 0x7F, 0, 0, 0, wait, 20, tick, next, wait, 255, wait, 255,
            wait, 255, wait, 255, wait, 255, next, wait, 60, tick, tick}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  signals();
  sealed_frame();
  rtp();
  video();
  audio();
  jitter();
  return 0;
}

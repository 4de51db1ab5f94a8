#pragma once
// The WebRTC stack the calls run on: peer connections with ICE (STUN, TURN, chosen bind
// addresses), DTLS-SRTP, whole RTP packets in and out of tracks, and text data channels.
//
// Nothing here names GStreamer: the calls code sees only these interfaces, so its logic also runs
// on the in-memory fake (fake_stack.hpp). Operations may be called from any thread; their tasks
// resume on the awaiting task's executor. Events arrive on the stack's own threads: a handler
// only sets flags, queues or spawns, and never waits there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::webrtc {

using async::Task;

enum class MediaKind { audio, video };

// RTCP feedback a codec announces, written "nack", "nack pli", "transport-cc".
struct Codec {
  MediaKind kind = MediaKind::audio;
  std::string mime;  // "audio/opus", "video/VP8"
  std::uint8_t payload_type = 0;
  std::uint32_t clock_rate = 0;
  std::uint16_t channels = 0;
  std::string fmtp;  // "minptime=10;useinbandfec=1"; empty: none
  std::vector<std::string> feedback;
  bool operator==(const Codec&) const = default;
};

// The feedback the stack's default RTP/RTCP set adds to every registered codec: negative
// acknowledgements (with picture-loss indications for video) and transport-wide congestion control.
void add_default_feedback(Codec& codec);

struct IceServer {
  std::vector<std::string> urls;  // "stun:1.2.3.4:3478", "turn:[::1]:3478?transport=udp"
  std::string username;
  std::string credential;
  bool operator==(const IceServer&) const = default;
};

struct Configuration {
  std::vector<IceServer> ice_servers;
  // "ip:0" texts; the ICE agent gathers on these addresses only. Empty: the stack's own choice.
  std::vector<std::string> bind_addresses;
  // The codecs offered and accepted, in order of preference.
  std::vector<Codec> codecs;
  // The receive jitter buffer; the floor of mouth-to-ear delay.
  std::uint32_t latency_ms = 40;
};

enum class SdpType { offer, pranswer, answer, rollback };

struct SessionDescription {
  SdpType type = SdpType::offer;
  std::string sdp;
  bool operator==(const SessionDescription&) const = default;
};

enum class GatheringState { new_, gathering, complete };
enum class ConnectionState { new_, connecting, connected, disconnected, failed, closed };
enum class IceConnectionState { new_, checking, connected, completed, failed, disconnected, closed };

// "new", "connecting", "connected", …, as the diagnostics name them.
const char* state_name(ConnectionState state) noexcept;
const char* state_name(IceConnectionState state) noexcept;

// A track this side sends: whole RTP packets, already sealed by the caller.
struct LocalTrackSpec {
  MediaKind kind = MediaKind::audio;
  std::string stream_id;
  std::string track_id;
  std::string label;
  std::uint32_t ssrc = 0;
  Codec codec;  // the one encoding's codec
};

class LocalRtpTrack {
 public:
  virtual ~LocalRtpTrack() = default;
  virtual const LocalTrackSpec& spec() const noexcept = 0;
  // The codecs the sender may use, first the one it sends with; empty when none was negotiated.
  virtual std::vector<Codec> send_codecs() const = 0;
  // Queues one whole RTP packet; never waits. Refused before the connection's remote certificate
  // was checked, after the track was removed and after the connection closed.
  virtual common::Result<void> write_rtp(common::ByteView packet) = 0;
  // `handler` runs, on the stack's threads, each time the far side asks this track's sender for
  // a key frame (an RTCP picture-loss indication); it must not wait. Replaces an earlier one.
  virtual void on_key_frame_request(std::function<void()> handler) = 0;
};

class RemoteTrack {
 public:
  virtual ~RemoteTrack() = default;
  // The remote description's msid track id for this track's mid ("" when it names none).
  virtual const std::string& id() const noexcept = 0;
  virtual const std::string& stream_id() const noexcept = 0;
  virtual const std::string& mid() const noexcept = 0;
  virtual MediaKind kind() const noexcept = 0;
  // The next whole RTP packet, oldest first; none once the track has ended (the remote side no
  // longer sends on its mid, or the connection closed) and every packet was read.
  virtual Task<std::optional<common::Bytes>> read_rtp() = 0;
  // Asks the far side's sender of this track for a key frame: the connection sends an RTCP
  // picture-loss indication for it. Fails when the track's codec announced no "nack pli" or
  // nothing of the track has arrived yet, and once the track has ended.
  virtual common::Result<void> request_key_frame() = 0;
};

class DataChannel {
 public:
  virtual ~DataChannel() = default;
  virtual const std::string& label() const noexcept = 0;
  // Waits until the channel is open, then sends; fails once it has closed.
  virtual Task<common::Result<void>> send_text(std::string text) = 0;
  // The next message (text or bytes), oldest first; none once the channel closed and every
  // message was read.
  virtual Task<std::optional<std::variant<std::string, common::Bytes>>> receive() = 0;
};

// A STUN or TURN server that gave the connection no candidate, with the codes of RTCPeerConnection's
// icecandidateerror: 701 when the server could not be reached.
struct IceCandidateError {
  std::string address;  // the server's IP
  std::uint16_t port = 0;
  std::string url;  // as configured
  int code = 0;
  std::string text;
  bool operator==(const IceCandidateError&) const = default;
};

class PeerEvents {
 public:
  virtual ~PeerEvents() = default;
  virtual void on_ice_candidate_error(const IceCandidateError&) {}
  virtual void on_ice_connection_state(IceConnectionState) {}
  virtual void on_gathering_state(GatheringState) {}
  virtual void on_connection_state(ConnectionState) {}
  virtual void on_remote_track(std::shared_ptr<RemoteTrack>) {}
  // A channel the remote side opened.
  virtual void on_data_channel(std::shared_ptr<DataChannel>) {}
};

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  virtual common::Result<std::shared_ptr<LocalRtpTrack>> add_track(LocalTrackSpec spec) = 0;
  // Stops sending on the track's mid; the next offer says so, and the remote side's track ends.
  virtual common::Result<void> remove_track(const LocalRtpTrack& track) = 0;
  virtual common::Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label) = 0;

  // Descriptions carry the local tracks' "a=msid:<stream id> <track id>" lines.
  virtual Task<common::Result<SessionDescription>> create_offer() = 0;
  virtual Task<common::Result<SessionDescription>> create_answer() = 0;
  virtual Task<common::Result<void>> set_local_description(SessionDescription description) = 0;
  virtual Task<common::Result<void>> set_remote_description(SessionDescription description) = 0;
  // The local description with the candidates gathered so far; none before one was set.
  virtual std::optional<SessionDescription> local_description() const = 0;
  // Local candidates gathered so far, as their SDP attribute values ("1 1 UDP … typ host").
  virtual std::vector<std::string> local_candidates() const = 0;

  // Ends the connection and waits until its media has stopped; later calls do nothing.
  virtual Task<common::Result<void>> close() = 0;
};

class Stack {
 public:
  virtual ~Stack() = default;
  virtual common::Result<std::shared_ptr<PeerConnection>> create_peer_connection(
      Configuration configuration, std::shared_ptr<PeerEvents> events) = 0;
};

}  // namespace tirna::platform::webrtc

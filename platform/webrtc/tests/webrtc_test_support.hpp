/*
 * Turns a connection's callbacks into things a test coroutine can await. make_peer ties a Recorder
 * to a new connection, and the Recorder turns events into flags, mutex-guarded logs and channels,
 * whose waits are bounded by kLimit. negotiate then passes the offer and answer between two such
 * peers, after which carries and ends check media on a track. Setup steps throw when they fail,
 * while the checks answer with a bool.
 */
#pragma once
// Shared by the layer's tests: recorded events, two connections negotiated over loopback, and RTP
// packets to send.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/async/watch.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::platform::webrtc {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// IceCandidateError to be used in failure messages.
inline void PrintTo(const IceCandidateError& error, std::ostream* out) {
  *out << error.address << ":" << error.port << " " << error.url << " " << error.code << " (" << error.text << ")";
}

}  // namespace tirna::platform::webrtc

namespace tirna::platform::webrtc::testing {

using namespace std::chrono_literals;
using async::Task;

// A bound no loaded machine reaches unless something is wrong.
inline constexpr auto kLimit = 30s;

inline Codec opus() {
  Codec codec{MediaKind::audio, "audio/opus", 111, 48000, 2, "minptime=10;useinbandfec=1", {}};
  add_default_feedback(codec);
  return codec;
}

inline Codec vp8() {
  Codec codec{MediaKind::video, "video/VP8", 96, 90000, 0, "", {}};
  add_default_feedback(codec);
  return codec;
}

inline Configuration loopback_configuration() {
  Configuration configuration;
  // Port 0 lets the system pick a free port, so several peers can be bound on one machine at once.
  configuration.bind_addresses = {"127.0.0.1:0"};
  configuration.codecs = {opus(), vp8()};
  return configuration;
}

// A flag raised once from the stack's threads.
class Flag {
 public:
  // Delegates so that both halves of one make_watch pair end up in the same Flag.
  Flag() : Flag(async::make_watch()) {}
  void raise() {
    // Serialises raises from different threads; is_set and wait go through watch_ and do not take
    // this lock.
    std::lock_guard lock(mutex_);
    if (setter_) setter_->set();
  }
  bool is_set() const { return watch_.is_set(); }
  // Gives false both when kLimit passes and when the watch ends with any result other than set, so
  // callers must check the answer.
  Task<bool> wait() const {
    auto result = co_await async::with_timeout(watch_.wait(), kLimit);
    co_return result && *result == async::WatchResult::set;
  }

 private:
  explicit Flag(std::pair<async::WatchSetter, async::Watch> flag)
      : setter_(std::move(flag.first)), watch_(std::move(flag.second)) {}
  std::mutex mutex_;
  std::optional<async::WatchSetter> setter_;
  async::Watch watch_;
};

class Recorder final : public PeerEvents {
 public:
  Recorder() {
    auto tracks = async::make_channel<std::shared_ptr<RemoteTrack>>();
    track_sender_.emplace(std::move(tracks.first));
    track_receiver_.emplace(std::move(tracks.second));
    auto channels = async::make_channel<std::shared_ptr<DataChannel>>();
    channel_sender_.emplace(std::move(channels.first));
    channel_receiver_.emplace(std::move(channels.second));
  }
  void on_gathering_state(GatheringState state) override {
    if (state == GatheringState::complete) gathered.raise();
  }
  void on_connection_state(ConnectionState state) override {
    {
      // The state is logged before its flag is raised, so a test woken by `connected` already
      // finds that state in states(). The inner block releases the lock before the flags take
      // their own.
      std::lock_guard lock(mutex_);
      states_.push_back(state);
    }
    if (state == ConnectionState::connected) connected.raise();
    if (state == ConnectionState::failed) failed.raise();
    if (state == ConnectionState::closed) closed.raise();
  }
  void on_ice_candidate_error(const IceCandidateError& error) override {
    std::lock_guard lock(mutex_);
    candidate_errors_.push_back(error);
  }
  void on_remote_track(std::shared_ptr<RemoteTrack> track) override { track_sender_->send(std::move(track)); }
  void on_data_channel(std::shared_ptr<DataChannel> channel) override { channel_sender_->send(std::move(channel)); }

  // Returns a copy made under the lock, as callbacks may still append while the test looks at it.
  std::vector<ConnectionState> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<IceCandidateError> candidate_errors() const {
    std::lock_guard lock(mutex_);
    return candidate_errors_;
  }
  Task<std::shared_ptr<RemoteTrack>> next_track() {
    // Two layers can be empty: the outer one when the time ran out, the inner one when the receive
    // ended without a track. Each call takes one track off the channel, so tracks that arrive
    // before the call wait there.
    auto track = co_await async::with_timeout(track_receiver_->receive(), kLimit);
    if (!track || !*track) throw std::runtime_error("no remote track arrived");
    co_return **track;
  }
  Task<std::shared_ptr<DataChannel>> next_channel() {
    auto channel = co_await async::with_timeout(channel_receiver_->receive(), kLimit);
    if (!channel || !*channel) throw std::runtime_error("no data channel arrived");
    co_return **channel;
  }

  Flag gathered, connected, failed, closed;

 private:
  mutable std::mutex mutex_;
  std::vector<ConnectionState> states_;
  std::vector<IceCandidateError> candidate_errors_;
  std::optional<async::Sender<std::shared_ptr<RemoteTrack>>> track_sender_;
  std::optional<async::Receiver<std::shared_ptr<RemoteTrack>>> track_receiver_;
  std::optional<async::Sender<std::shared_ptr<DataChannel>>> channel_sender_;
  std::optional<async::Receiver<std::shared_ptr<DataChannel>>> channel_receiver_;
};

struct Peer {
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<PeerConnection> pc;
};

// Unwraps a result inside an expression: a failure becomes an exception carrying `what` and the
// error's text, a success is moved out to the caller.
template <class T>
T must(common::Result<T> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
  return std::move(*result);
}
inline void must(common::Result<void> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
}

inline Peer make_peer(Stack& stack, Configuration configuration = loopback_configuration()) {
  Peer peer;
  peer.pc = must(stack.create_peer_connection(std::move(configuration), peer.events), "peer connection");
  return peer;
}

// Sets `description` as local, waits for gathering, and gives the description with its candidates.
inline Task<SessionDescription> settle_local(Peer& peer, SessionDescription description) {
  must(co_await peer.pc->set_local_description(std::move(description)), "local description");
  // The flag is raised once per Recorder and has no reset, so this wait covers a peer's first
  // gathering.
  if (!co_await peer.events->gathered.wait()) throw std::runtime_error("gathering did not complete");
  auto local = peer.pc->local_description();
  if (!local) throw std::runtime_error("no local description");
  co_return *local;
}

// One full offer and answer without trickle: `offerer` offers, `answerer` answers.
inline Task<void> negotiate(Peer& offerer, Peer& answerer) {
  // The order matters: each side settles its local description before the other receives it,
  // because without trickle the candidates travel only inside the description. The answer can be
  // created only once the remote offer is set.
  auto offer = co_await settle_local(offerer, must(co_await offerer.pc->create_offer(), "offer"));
  must(co_await answerer.pc->set_remote_description(offer), "remote offer");
  auto answer = co_await settle_local(answerer, must(co_await answerer.pc->create_answer(), "answer"));
  must(co_await offerer.pc->set_remote_description(answer), "remote answer");
}

// An RTP packet: version 2, `payload_type`, `sequence`, a timestamp of 960 per packet, `ssrc`.
inline common::Bytes rtp_packet(std::uint8_t payload_type, std::uint16_t sequence, std::uint32_t ssrc,
                                const common::Bytes& payload) {
  // 960 ticks are 20 ms at Opus's 48000 Hz clock; sequence 3 gives 2880. The largest sequence,
  // 65535, gives 62913600, which fits 32 bits.
  const std::uint32_t timestamp = sequence * 960u;
  common::Bytes packet(12 + payload.size());
  // Version 2 in the top two bits, with no padding, extension or CSRCs, so the header is exactly
  // 12 bytes.
  packet[0] = 0x80;
  // The top bit of this byte is the marker, which stays clear for payload types below 128.
  packet[1] = payload_type;
  // Network byte order: sequence 0x0102 is shifted by 8 for 0x01, then by 0 for 0x02.
  for (int i = 0; i < 2; ++i) packet[2 + i] = static_cast<std::uint8_t>(sequence >> (8 - 8 * i));
  for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  std::copy(payload.begin(), payload.end(), packet.begin() + 12);
  return packet;
}

// Needs at least 12 bytes, and cuts only the fixed header: CSRCs or an extension would be left in
// the result.
inline common::Bytes payload_of(const common::Bytes& packet) { return {packet.begin() + 12, packet.end()}; }

// Sends packets on `track` every few milliseconds until one of `payload` arrives on `remote`,
// which must then be the packet sent, whole: the first packets may meet a connection still
// finishing its handshake.
inline Task<bool> carries(LocalRtpTrack& track, RemoteTrack& remote, std::uint8_t payload_type, const common::Bytes& payload) {
  std::uint16_t sequence = 1;
  // 1000 rounds of at most 30 ms waiting give up after about 30 seconds. The sequence advances
  // each round, so every attempt is a new packet.
  for (int round = 0; round < 1000; ++round, ++sequence) {
    (void)track.write_rtp(rtp_packet(payload_type, sequence, track.spec().ssrc, payload));
    auto packet = co_await async::with_timeout(remote.read_rtp(), 30ms);
    if (!packet) continue;
    // An empty inner value means the track ended, so more sending is pointless.
    if (!*packet) co_return false;
    // The first packet to arrive decides. Comparing the whole second byte also requires a clear
    // marker; sequence and SSRC are not compared.
    co_return payload_of(**packet) == payload && (**packet)[1] == payload_type;
  }
  co_return false;
}

// Whether the track ends once the packets still queued were read.
inline Task<bool> ends(RemoteTrack& track) {
  // Bounds the packets drained, so a track that keeps delivering yields false instead of looping
  // on.
  for (int i = 0; i < 10000; ++i) {
    auto packet = co_await async::with_timeout(track.read_rtp(), kLimit);
    if (!packet) co_return false;
    if (!*packet) co_return true;
  }
  co_return false;
}

inline LocalTrackSpec voice_spec(std::uint32_t ssrc) {
  return {MediaKind::audio, "tirna-voice-stream", "tirna-voice-track", "tirna-voice", ssrc, opus()};
}

}  // namespace tirna::platform::webrtc::testing

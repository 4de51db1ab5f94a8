/*
 * Sets up and runs one peer-to-peer voice connection. new_peer_connection hands the writing ends
 * of three flags and one packet queue to a MeshEvents and returns the reading ends in a PeerLink.
 * The connection's callbacks raise the flags, and each remote track gets a forward_packets
 * coroutine that feeds the shared queue, which next_packet drains. Losing the link raises the lost
 * flag and closes the queue, which ends the forwarders.
 */
#include "tirna/core/calls/peer_link.hpp"

#include <sodium.h>

#include <boost/asio/this_coro.hpp>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/calls/flags.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::calls {

namespace webrtc = platform::webrtc;
namespace async = platform::async;
using async::Task;

namespace {

// How often a silent track's forwarder looks whether its link was lost.
constexpr auto kLostCheck = std::chrono::milliseconds(100);

// Keeps a reading end of the lost flag beside its setter, because every forwarder spawned from
// here needs a copy to poll.
class MeshEvents final : public webrtc::PeerEvents {
 public:
  MeshEvents(async::Executor executor, async::WatchSetter gathered, async::WatchSetter connected, async::WatchSetter lost,
             async::Watch lost_watch, async::Sender<common::Bytes> inbound)
      : executor_(std::move(executor)),
        gathered_(std::move(gathered)),
        connected_(std::move(connected)),
        lost_(std::move(lost)),
        lost_watch_(std::move(lost_watch)),
        inbound_(std::move(inbound)) {}

  void on_ice_candidate_error(const webrtc::IceCandidateError& error) override {
    common::write_diagnostic("[voice] ошибка ICE-кандидата: " + error.address + ":" + std::to_string(error.port) +
                             " через " + error.url + " — код " + std::to_string(error.code) + " (" + error.text + ")");
  }
  void on_ice_connection_state(webrtc::IceConnectionState state) override {
    common::write_diagnostic(std::string("[voice] ICE-состояние: ") + webrtc::state_name(state));
  }
  void on_gathering_state(webrtc::GatheringState state) override {
    if (state == webrtc::GatheringState::complete) gathered_.raise();
  }
  void on_connection_state(webrtc::ConnectionState state) override {
    common::write_diagnostic(std::string("[voice] состояние соединения: ") + webrtc::state_name(state));
    using webrtc::ConnectionState;
    if (state == ConnectionState::connected) connected_.raise();
    // A merely disconnected link counts as lost here, although WebRTC can recover from that state:
    // the queue is closed and is not opened again, so a new link is needed afterwards. SfuEvents
    // is more patient and leaves disconnected out.
    if (state == ConnectionState::disconnected || state == ConnectionState::failed || state == ConnectionState::closed) {
      lost_.raise();
      // The receive loop stops with the link: nothing more is queued for it.
      inbound_.close();
    }
  }
  void on_remote_track(std::shared_ptr<webrtc::RemoteTrack> track) override {
    // The callback is no coroutine and cannot wait for packets, so reading is spawned on the
    // stored executor. The sender and the watch are passed as copies, so a second track would feed
    // the same queue.
    async::spawn(executor_, forward_packets(std::move(track), inbound_, lost_watch_));
  }

 private:
  async::Executor executor_;
  FlagSetter gathered_, connected_, lost_;
  async::Watch lost_watch_;
  async::Sender<common::Bytes> inbound_;
};

}  // namespace

// Ends in one of three ways: the link is lost, the track has no more packets, or the queue no
// longer accepts any.
Task<void> forward_packets(std::shared_ptr<webrtc::RemoteTrack> track, async::Sender<common::Bytes> inbound,
                           async::Watch lost) {
  while (!lost.is_set()) {
    // The limit exists for silent tracks: without it the read could wait on and the loop would not
    // get back to the lost flag.
    auto packet = co_await async::with_timeout(track->read_rtp(), kLostCheck);
    // The result is nested. An empty outer value means the time ran out, so the read is tried
    // again; an empty inner one, tested next, means the track itself ended.
    if (!packet) continue;
    if (!*packet || !inbound.send(std::move(**packet))) co_return;
  }
}

webrtc::Codec mesh_audio_codec() {
  return {webrtc::MediaKind::audio, "audio/opus", 111, 48000, 2, "minptime=10;useinbandfec=1", {}};
}

Task<common::Result<PeerLink>> new_peer_connection(std::optional<TurnConfig> turn, const CallNetwork& network,
                                                   std::chrono::steady_clock::time_point now) {
  webrtc::Configuration configuration;
  webrtc::Codec codec = mesh_audio_codec();
  webrtc::add_default_feedback(codec);
  configuration.codecs = {codec};
  // turn is passed without a move because turn_host reads it again below.
  configuration.ice_servers = co_await resolve_turn(turn, false, network.lookup);

  auto [gathered_setter, gathered] = async::make_watch();
  auto [connected_setter, connected] = async::make_watch();
  auto [lost_setter, lost] = async::make_watch();
  auto [inbound_sender, inbound_receiver] = async::make_channel<common::Bytes>();
  // Forwarders run on the executor of the coroutine that builds the link, so it has to be fetched
  // here, where it can be awaited.
  const auto executor = co_await boost::asio::this_coro::executor;
  auto events = std::make_shared<MeshEvents>(executor, std::move(gathered_setter),
                                             std::move(connected_setter), std::move(lost_setter), lost,
                                             std::move(inbound_sender));

  // The addresses go into the configuration, so they must be known before the connection is
  // created from it.
  auto bind = co_await detect_bind_addrs(turn_host(turn), network);
  if (!bind) co_return std::unexpected(std::move(bind).error());
  configuration.bind_addresses = std::move(*bind);
  auto pc = network.stack->create_peer_connection(std::move(configuration), std::move(events));
  if (!pc) co_return std::unexpected(std::move(pc).error());

  // The same number goes to the track and into the returned PeerLink, so whoever writes the RTP
  // headers can use the SSRC the track was announced with.
  const std::uint32_t ssrc = randombytes_random();
  auto track = (*pc)->add_track({webrtc::MediaKind::audio, "tirna-voice-stream", "tirna-voice-track", "tirna-voice", ssrc,
                                 mesh_audio_codec()});
  if (!track) co_return std::unexpected(std::move(track).error());
  const auto codecs = (*track)->send_codecs();
  // The payload type in the PeerLink comes from the first codec the sender reports. With an empty
  // list there is no number to put into packets, so the link is refused.
  if (codecs.empty()) co_return common::fail("sender has no negotiated codec");
  co_return PeerLink{*pc, *track, gathered, connected, lost,
                     std::make_shared<Inbound>(std::move(inbound_receiver)), ssrc, codecs.front().payload_type, now};
}

Task<common::Result<void>> close_peer_connection(const PeerLink& link) { co_return co_await link.pc->close(); }

Task<std::optional<common::Bytes>> next_packet(const PeerLink& link) {
  // The lock stays held while waiting for a packet, so concurrent callers take turns and the queue
  // has one receiver at a time.
  auto held = co_await link.inbound->lock.lock();
  co_return co_await link.inbound->queue.receive();
}

}  // namespace tirna::core::calls

/*
 * Runs the signalling of a call through a media server over one peer connection.
 * SfuSession::connect creates the connection with its local tracks and the "signal" data channel,
 * create_offer returns the local description with its candidates, and apply_answer takes the
 * server's reply; they must be called in that order. After that the roles turn: the server sends
 * offers over "signal", and renegotiate answers them there. Remote tracks reported by SfuEvents
 * wait in the session's channel for whoever reads it.
 */
#include "tirna/core/calls/sfu_session.hpp"

#include <sodium.h>

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/calls/flags.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::core::calls {

namespace webrtc = platform::webrtc;
namespace async = platform::async;
using async::Task;
using nlohmann::json;

namespace {

constexpr std::string_view kLeave = R"({"type":"leave"})";
// How long leaving waits for "signal" to take the leave message before closing anyway.
constexpr auto kLeaveSendLimit = std::chrono::seconds(5);

// Turns the stack's callbacks into two flags and a channel of tracks, so coroutines can wait for
// them.
class SfuEvents final : public webrtc::PeerEvents {
 public:
  SfuEvents(async::WatchSetter gathered, async::WatchSetter lost,
            async::Sender<std::shared_ptr<webrtc::RemoteTrack>> tracks)
      : gathered_(std::move(gathered)), lost_(std::move(lost)), tracks_(std::move(tracks)) {}

  void on_gathering_state(webrtc::GatheringState state) override {
    if (state == webrtc::GatheringState::complete) gathered_.raise();
  }
  void on_connection_state(webrtc::ConnectionState state) override {
    common::write_diagnostic(std::string("[sfu] состояние соединения: ") + webrtc::state_name(state));
    // Disconnected is left out because WebRTC can recover from it on its own; failed and closed
    // are taken as the end.
    if (state == webrtc::ConnectionState::failed || state == webrtc::ConnectionState::closed) lost_.raise();
  }
  void on_remote_track(std::shared_ptr<webrtc::RemoteTrack> track) override { tracks_.send(std::move(track)); }

 private:
  FlagSetter gathered_, lost_;
  async::Sender<std::shared_ptr<webrtc::RemoteTrack>> tracks_;
};

struct TrackRow {
  webrtc::MediaKind kind;
  const char* track_id;
  const char* label;
  // Used when the sender reports no codec of its own.
  std::uint8_t default_pt;
};

// The row order is tied to the pointer arrays in add_tracks, which are read with the same index. A
// new or moved row needs the same change there and in the loop's bound.
constexpr TrackRow kTracks[] = {
    {webrtc::MediaKind::audio, "tirna-voice-track", "tirna-voice", 111},
    {webrtc::MediaKind::video, "tirna-camera-track", "tirna-camera", 96},
    {webrtc::MediaKind::video, "tirna-screen-track", "tirna-screen", 96},
};

// The JSON form's type as written; "Unspecified" names no description a connection can take.
std::optional<webrtc::SdpType> type_named(std::string_view name) {
  if (name == "offer") return webrtc::SdpType::offer;
  if (name == "pranswer") return webrtc::SdpType::pranswer;
  if (name == "answer") return webrtc::SdpType::answer;
  if (name == "rollback") return webrtc::SdpType::rollback;
  return std::nullopt;
}

// One offer from the media server answered on "signal".
Task<common::Result<void>> answer_offer(webrtc::PeerConnection& pc, webrtc::DataChannel& signal, std::string sdp) {
  webrtc::SessionDescription offer{webrtc::SdpType::offer, std::move(sdp)};
  // The order is fixed by the offer and answer model: an answer can be created only once the
  // remote offer is set, and it takes effect only when set as the local description.
  if (auto set = co_await pc.set_remote_description(std::move(offer)); !set) co_return set;
  auto answer = co_await pc.create_answer();
  if (!answer) co_return std::unexpected(std::move(answer).error());
  if (auto set = co_await pc.set_local_description(*answer); !set) co_return set;
  // Read back from the connection instead of sending the created answer, since the connection's
  // own copy is the one to which gathered candidates are added.
  auto local = pc.local_description();
  if (!local) co_return common::fail(common::message_error("core-create-offer-1"));
  const json reply{{"sdp", local->sdp}, {"type", "answer"}};
  co_return co_await signal.send_text(reply.dump());
}

// The two codecs with the feedback of the stack's default set.
std::vector<webrtc::Codec> registered_codecs() {
  std::vector<webrtc::Codec> codecs{sfu_audio_codec(), sfu_video_codec()};
  for (auto& codec : codecs) webrtc::add_default_feedback(codec);
  return codecs;
}

// Voice, camera and screen, in this order, each with a fresh SSRC; the payload type each sender
// reports, or the table's.
common::Result<void> add_tracks(SfuSession& session) {
  // The three arrays run parallel to kTracks: index 1, for instance, fills camera_track,
  // camera_ssrc and camera_pt from the camera row.
  std::shared_ptr<webrtc::LocalRtpTrack>* tracks[] = {&session.voice_track, &session.camera_track, &session.screen_track};
  std::uint32_t* ssrcs[] = {&session.voice_ssrc, &session.camera_ssrc, &session.screen_ssrc};
  std::uint8_t* pts[] = {&session.voice_pt, &session.camera_pt, &session.screen_pt};
  for (std::size_t i = 0; i < 3; ++i) {
    const TrackRow& row = kTracks[i];
    *ssrcs[i] = randombytes_random();
    auto track = session.pc->add_track({row.kind, "tirna-voice-stream", row.track_id, row.label, *ssrcs[i],
                                        row.kind == webrtc::MediaKind::audio ? sfu_audio_codec() : sfu_video_codec()});
    // Tracks added before the failure stay on the connection. The caller, connect, gives up the
    // whole session in that case.
    if (!track) return std::unexpected(std::move(track).error());
    // An empty list is no error here, unlike in new_peer_connection: the row's payload type stands
    // in.
    const auto codecs = (*track)->send_codecs();
    *pts[i] = codecs.empty() ? row.default_pt : codecs.front().payload_type;
    *tracks[i] = std::move(*track);
  }
  return {};
}

}  // namespace

// The payload type 111 is repeated in the voice row of kTracks, so both have to change together.
webrtc::Codec sfu_audio_codec() {
  return {webrtc::MediaKind::audio, "audio/opus", 111, 48000, 2, "minptime=10;useinbandfec=1", {}};
}

// 96 is repeated in the camera and screen rows of kTracks. 90000 is the usual RTP clock rate for
// video, and the channel count has no meaning for it.
webrtc::Codec sfu_video_codec() { return {webrtc::MediaKind::video, "video/VP8", 96, 90000, 0, "", {}}; }

// Leaves the session ready for create_offer; nothing has been negotiated yet. Any step that fails
// returns its error, and what was built so far is released with the local variables.
Task<common::Result<SfuSession>> SfuSession::connect(std::optional<CallMediaKey> key, std::optional<std::string> node_host,
                                                     std::optional<TurnConfig> turn, const CallNetwork& network) {
  webrtc::Configuration configuration;
  configuration.codecs = registered_codecs();
  configuration.ice_servers = co_await resolve_turn(std::move(turn), true, network.lookup);

  auto [gathered_setter, gathered] = async::make_watch();
  auto [lost_setter, lost] = async::make_watch();
  auto [track_sender, track_receiver] = async::make_channel<std::shared_ptr<webrtc::RemoteTrack>>();
  SfuSession session{.shared = std::make_shared<SfuShared>(), .gathered = gathered, .lost = lost};
  // Without a key shared->keys stays empty, and receive_voice then takes payloads as they arrive.
  if (key) session.shared->keys = std::make_shared<video::CallKeys>(key->epoch, key->key, std::move(key->members));
  session.remote_tracks = std::make_shared<RemoteTracks>(std::move(track_receiver));
  auto events = std::make_shared<SfuEvents>(std::move(gathered_setter), std::move(lost_setter), std::move(track_sender));

  // Has to finish before the connection is created, as the configuration is handed over there for
  // good.
  auto bind = co_await detect_bind_addrs(std::move(node_host), network);
  if (!bind) co_return std::unexpected(std::move(bind).error());
  configuration.bind_addresses = std::move(*bind);
  auto pc = network.stack->create_peer_connection(std::move(configuration), std::move(events));
  if (!pc) co_return std::unexpected(std::move(pc).error());
  session.pc = *pc;

  if (auto added = add_tracks(session); !added) co_return std::unexpected(std::move(added).error());
  // Created before the first offer, so that the offer already describes the channel. Adding it
  // later would need another negotiation, and those run over this very channel.
  auto signal = session.pc->create_data_channel("signal");
  if (!signal) co_return std::unexpected(std::move(signal).error());
  session.signal = std::move(*signal);
  co_return session;
}

// Setting the local description is what starts candidate gathering, so the text to send is read
// from the connection only after the wait below.
Task<common::Result<std::string>> create_offer(SfuSession& session, std::chrono::nanoseconds gather_limit) {
  auto offer = co_await session.pc->create_offer();
  if (!offer) co_return std::unexpected(std::move(offer).error());
  if (auto set = co_await session.pc->set_local_description(*offer); !set) co_return std::unexpected(std::move(set).error());
  // Without trickle the candidates travel in the offer: it waits for gathering, or the limit,
  // even when nobody can report gathering any more.
  const auto deadline = std::chrono::steady_clock::now() + gather_limit;
  // A false result can come early, when the flag's setter is gone, or at the limit. With a limit
  // of 3 seconds and a wait given up after 1, the remaining 2 are slept through; after a full wait
  // nothing is left and the sleep is skipped.
  if (!co_await wait_for(session.gathered, gather_limit)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (!session.gathered.is_set() && left > left.zero()) co_await async::sleep(left);
  }
  auto local = session.pc->local_description();
  if (!local) co_return common::fail(common::message_error("core-create-offer-1"));
  // An offer without candidates would give the server no address to reach, so it fails here and
  // not later as a connection that never comes up.
  if (webrtc::sdp::candidates(local->sdp).empty()) co_return common::fail(common::message_error("core-create-offer-2"));
  co_return local->sdp;
}

// Starts answering the server's offers once its first answer is in place; a refused answer starts
// nothing. Each success spawns a reader on "signal", so one call per session is expected.
Task<common::Result<void>> SfuSession::apply_answer(std::string sdp) {
  webrtc::SessionDescription answer{webrtc::SdpType::answer, std::move(sdp)};
  if (auto set = co_await pc->set_remote_description(std::move(answer)); !set) co_return set;
  const auto executor = co_await boost::asio::this_coro::executor;
  // Gets the two shared pointers and not the session, so the loop keeps working when the session
  // object is moved.
  async::spawn(executor, renegotiate(pc, signal));
  co_return common::Result<void>{};
}

// Answers offers until the channel delivers no more messages. Anything else that arrives is
// skipped without ending the loop.
Task<void> SfuSession::renegotiate(std::shared_ptr<webrtc::PeerConnection> pc, std::shared_ptr<webrtc::DataChannel> signal) {
  for (;;) {
    auto message = co_await signal->receive();
    if (!message) co_return;
    // Text and binary messages are both accepted and read as the same JSON.
    const std::string text = std::holds_alternative<std::string>(*message)
                                 ? std::get<std::string>(*message)
                                 : std::string(common::as_text(std::get<common::Bytes>(*message)));
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which the
    // next line skips.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) continue;
    const auto type = value.find("type");
    if (type == value.end() || !type->is_string() || *type != "offer") continue;
    const auto sdp = value.find("sdp");
    std::string offer = sdp != value.end() && sdp->is_string() ? sdp->get<std::string>() : std::string();
    // Awaited before the next message is read, so two negotiations do not overlap on the
    // connection. A failure is logged and the loop waits for the next offer.
    if (auto answered = co_await answer_offer(*pc, *signal, std::move(offer)); !answered) {
      common::write_diagnostic("[sfu] перенастройка не удалась: " + answered.error().text());
    }
  }
}

// Tells the server first and then closes, as the message cannot travel over a closed connection.
// Both results are dropped on purpose: closing goes ahead even if sending fails or runs into the
// limit.
Task<void> SfuSession::leave() {
  (void)co_await async::with_timeout(signal->send_text(std::string(kLeave)), kLeaveSendLimit);
  (void)co_await pc->close();
}

// Accepts a description either as plain SDP or as JSON with "type" and "sdp". Plain text beginning
// with "v=0" gets the expected type, while JSON of type "offer" yields an offer even if an answer
// was expected, so callers that care must compare the type.
common::Result<webrtc::SessionDescription> parse_session_description(std::string_view text, webrtc::SdpType expected) {
  const auto start = text.find_first_not_of(" \t\r\n");
  // Blank text also takes this path; testing for npos first keeps text[start] within bounds.
  if (start == std::string_view::npos || text[start] != '{') return webrtc::SessionDescription{expected, std::string(text)};
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return common::fail("the session description is not a JSON object");
  const auto type = value.find("type");
  const auto sdp = value.find("sdp");
  if (type == value.end() || !type->is_string()) return common::fail("the session description has no \"type\"");
  if (sdp == value.end() || !sdp->is_string()) return common::fail("the session description has no \"sdp\"");
  const auto kind = type_named(type->get<std::string>());
  if (!kind) return common::fail("the session description's type \"" + type->get<std::string>() + "\" is unknown");
  return webrtc::SessionDescription{*kind, sdp->get<std::string>()};
}

}  // namespace tirna::core::calls

#include <gst/sdp/sdp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <thread>

#include "certificate.hpp"
#include "close_threads.hpp"
#include "gst_channel.hpp"
#include "gst_local_track.hpp"
#include "gst_loop.hpp"
#include "gst_peer_state.hpp"
#include "stun_probe.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"

namespace tirna::platform::webrtc::detail {

namespace {

constexpr const char* kStateKey = "tirna-peer-state";
// Room for a burst of packets while the sending path catches up; older ones go first.
constexpr guint64 kSendQueueBytes = 8u << 20;
// The highest SCTP stream: a far side numbering its own channels from 0 or 1 never reaches it.
constexpr int kKeeperStreamId = 65534;
// How long closing waits for messages still queued on a data channel.
constexpr std::chrono::milliseconds kChannelDrainLimit{1000};
// What /proc/self/task/*/comm says of a connection's close thread.
constexpr const char* kCloseThreadName = "tirna-pc-close";

struct StructureFree {
  void operator()(GstStructure* structure) const noexcept { gst_structure_free(structure); }
};
using Reply = std::unique_ptr<GstStructure, StructureFree>;
using ReplySender = async::Sender<Reply>;

void on_promise(GstPromise* promise, gpointer data) {
  const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  const GstStructure* reply = replied ? gst_promise_get_reply(promise) : nullptr;
  Reply copy(reply ? gst_structure_copy(reply) : gst_structure_new_empty(replied ? "done" : "interrupted"));
  static_cast<ReplySender*>(data)->send(std::move(copy));
}

void drop_reply_sender(gpointer data) { delete static_cast<ReplySender*>(data); }

// Emits an operation with a promise and waits for its reply; the reply's "error", or the
// promise given up, is the failure.
template <class Emit>
Task<common::Result<Reply>> await_promise(Emit emit) {
  auto [sender, receiver] = async::make_channel<Reply>();
  GstPromise* promise = gst_promise_new_with_change_func(on_promise, new ReplySender(std::move(sender)), drop_reply_sender);
  emit(promise);
  gst_promise_unref(promise);
  auto reply = co_await receiver.receive();
  if (!reply) co_return common::fail("the WebRTC stack dropped the operation");
  if (gst_structure_has_name(reply->get(), "interrupted")) co_return common::fail("the WebRTC operation was interrupted");
  GError* error = nullptr;
  if (gst_structure_get(reply->get(), "error", G_TYPE_ERROR, &error, nullptr) && error) {
    std::string text = error->message;
    g_error_free(error);
    co_return common::fail(std::move(text));
  }
  co_return std::move(*reply);
}

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

GstWebRTCSDPType gst_type(SdpType type) {
  switch (type) {
    case SdpType::offer: return GST_WEBRTC_SDP_TYPE_OFFER;
    case SdpType::pranswer: return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SdpType::answer: return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SdpType::rollback: return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  }
  return GST_WEBRTC_SDP_TYPE_OFFER;
}

SdpType our_type(GstWebRTCSDPType type) {
  switch (type) {
    case GST_WEBRTC_SDP_TYPE_PRANSWER: return SdpType::pranswer;
    case GST_WEBRTC_SDP_TYPE_ANSWER: return SdpType::answer;
    case GST_WEBRTC_SDP_TYPE_ROLLBACK: return SdpType::rollback;
    default: return SdpType::offer;
  }
}

bool same_codec(const Codec& a, const Codec& b) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  return a.kind == b.kind && lower(a.mime) == lower(b.mime) && a.payload_type == b.payload_type &&
         a.clock_rate == b.clock_rate;
}

// "turn:host:port?query" with its user and credential as webrtcbin takes a TURN server.
std::string turn_uri(const std::string& url, const IceServer& server) {
  const auto colon = url.find(':');
  gchar* user = g_uri_escape_string(server.username.c_str(), nullptr, FALSE);
  gchar* credential = g_uri_escape_string(server.credential.c_str(), nullptr, FALSE);
  std::string uri = url.substr(0, colon) + "://" + user + ":" + credential + "@" + url.substr(colon + 1);
  g_free(user);
  g_free(credential);
  return uri;
}

// The IP of an "ip:0" bind address, without brackets.
std::string bind_ip(std::string address) {
  if (address.ends_with(":0")) address.resize(address.size() - 2);
  if (address.starts_with('[') && address.ends_with(']')) address = address.substr(1, address.size() - 2);
  return address;
}

// The certificate the far side presented on the connection's DTLS transport.
std::string remote_certificate(GstElement* webrtcbin) {
  std::string pem;
  const auto read = [&](GObject* transport) {
    if (!transport || !pem.empty()) return;
    gchar* text = nullptr;
    g_object_get(transport, "remote-certificate", &text, nullptr);
    if (text) pem = text;
    g_free(text);
  };
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(webrtcbin, "get-transceivers", &transceivers);
  for (guint i = 0; transceivers && i < transceivers->len && pem.empty(); ++i) {
    auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
    GstWebRTCRTPSender* sender = nullptr;
    g_object_get(transceiver, "sender", &sender, nullptr);
    if (!sender) continue;
    GObject* transport = nullptr;
    g_object_get(sender, "transport", &transport, nullptr);
    read(transport);
    if (transport) g_object_unref(transport);
    gst_object_unref(sender);
  }
  if (transceivers) g_array_unref(transceivers);
  if (pem.empty()) {
    GObject* sctp = nullptr;
    g_object_get(webrtcbin, "sctp-transport", &sctp, nullptr);
    if (sctp) {
      GObject* transport = nullptr;
      g_object_get(sctp, "transport", &transport, nullptr);
      read(transport);
      if (transport) g_object_unref(transport);
      g_object_unref(sctp);
    }
  }
  return pem;
}

void on_pad_added(GstElement* webrtcbin, GstPad* pad, gpointer) { link_remote_pad(webrtcbin, pad); }

void on_data_channel(GstElement* webrtcbin, GstWebRTCDataChannel* channel, gpointer) {
  PeerState& state = peer_state_of(webrtcbin);
  auto wrapped = GstChannel::wrap(channel, state.gate);
  {
    std::lock_guard lock(state.mutex);
    state.channels.push_back(wrapped);
  }
  state.events->on_data_channel(std::move(wrapped));
}

void on_connection_state(GstElement* webrtcbin, GParamSpec*, gpointer) {
  GstWebRTCPeerConnectionState raw{};
  g_object_get(webrtcbin, "connection-state", &raw, nullptr);
  PeerState& state = peer_state_of(webrtcbin);
  const auto ours = static_cast<ConnectionState>(raw);
  if (ours == ConnectionState::connected && !state.gate->is_open()) {
    std::vector<sdp::Fingerprint> expected;
    {
      std::lock_guard lock(state.mutex);
      expected = state.expected;
    }
    if (!certificate_matches(remote_certificate(webrtcbin), expected)) {
      {
        std::lock_guard lock(state.mutex);
        state.refused = true;
      }
      state.gate->shut();
      state.report(ConnectionState::failed);
      return;
    }
    state.gate->open();
  }
  state.report(ours);
}

void on_ice_connection_state(GstElement* webrtcbin, GParamSpec*, gpointer) {
  GstWebRTCICEConnectionState raw{};
  g_object_get(webrtcbin, "ice-connection-state", &raw, nullptr);
  peer_state_of(webrtcbin).events->on_ice_connection_state(static_cast<IceConnectionState>(raw));
}

void on_gathering_state(GstElement* webrtcbin, GParamSpec*, gpointer) {
  GstWebRTCICEGatheringState raw{};
  g_object_get(webrtcbin, "ice-gathering-state", &raw, nullptr);
  peer_state_of(webrtcbin).events->on_gathering_state(static_cast<GatheringState>(raw));
}

gboolean on_bus_message(GstBus*, GstMessage* message, gpointer data) {  // a GstBusFunc
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    (*static_cast<std::shared_ptr<PeerState>*>(data))->report(ConnectionState::failed);
  }
  return G_SOURCE_CONTINUE;
}

void drop_state(gpointer data) { delete static_cast<std::shared_ptr<PeerState>*>(data); }

// Video asks for lost packets again (NACK, retransmission on a stream of its own) where the far
// side offers it; voice carries on, its gaps concealed.
// A jitter buffer that retransmits asks for a packet only once a later one showed it missing,
// not whenever the next one is later than its guess: video comes in bursts, and each needless
// request spends the early feedback that RTCP allows, which a picture-loss indication then waits
// for until the next regular report (up to a second).
void on_new_jitterbuffer(GstElement*, GstElement* jitterbuffer, guint, guint, gpointer) {
  g_object_set(jitterbuffer, "rtx-next-seqnum", FALSE, nullptr);
}

// A transceiver webrtcbin makes for a far side's offer knows its kind when it is announced.
void retransmit_video(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer) {
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(transceiver, "kind", &kind, nullptr);
  if (kind == GST_WEBRTC_KIND_VIDEO) g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

class GstPeer final : public PeerConnection {
 public:
  GstPeer(Configuration configuration, std::shared_ptr<PeerEvents> events)
      : codecs_(std::move(configuration.codecs)), state_(std::make_shared<PeerState>()) {
    state_->events = std::move(events);
    pipeline_ = gst_pipeline_new(nullptr);
    webrtcbin_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtcbin_) return;
    gst_bin_add(GST_BIN(pipeline_), webrtcbin_);
    g_object_set_data_full(G_OBJECT(webrtcbin_), kStateKey, new std::shared_ptr<PeerState>(state_), drop_state);
    g_object_set(webrtcbin_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", configuration.latency_ms,
                 nullptr);
    configure_ice(configuration);
    g_signal_connect(webrtcbin_, "pad-added", G_CALLBACK(on_pad_added), nullptr);
    g_signal_connect(webrtcbin_, "on-data-channel", G_CALLBACK(on_data_channel), nullptr);
    g_signal_connect(webrtcbin_, "on-new-transceiver", G_CALLBACK(retransmit_video), nullptr);
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtcbin_), "rtpbin")) {
      g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(on_new_jitterbuffer), nullptr);
      gst_object_unref(rtpbin);
    }
    g_signal_connect(webrtcbin_, "notify::connection-state", G_CALLBACK(on_connection_state), nullptr);
    g_signal_connect(webrtcbin_, "notify::ice-connection-state", G_CALLBACK(on_ice_connection_state), nullptr);
    g_signal_connect(webrtcbin_, "notify::ice-gathering-state", G_CALLBACK(on_gathering_state), nullptr);
    GstBus* bus = gst_element_get_bus(pipeline_);
    bus_watch_ = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(bus_watch_, G_SOURCE_FUNC(on_bus_message),
                          new std::shared_ptr<PeerState>(state_), drop_state);
    g_source_attach(bus_watch_, gst_main_context());
    started_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  ~GstPeer() override {
    if (stun_probe_.joinable()) stun_probe_.join();
    if (close_thread_) CloseThreads::instance().join(*close_thread_);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (bus_watch_) {
      g_source_destroy(bus_watch_);
      g_source_unref(bus_watch_);
    }
    end_media();
    if (keeper_) gst_object_unref(keeper_);
    gst_object_unref(pipeline_);
  }

  common::Result<void> started() const {
    if (!webrtcbin_) return common::fail("the GStreamer element webrtcbin is missing (gstreamer1.0-plugins-bad)");
    if (!started_) return common::fail("the WebRTC pipeline did not start");
    if (!ice_ok_) return common::fail(ice_error_);
    return {};
  }

  common::Result<std::shared_ptr<LocalRtpTrack>> add_track(LocalTrackSpec spec) override {
    if ((spec.kind == MediaKind::audio) != (spec.codec.kind == MediaKind::audio)) {
      return common::fail("the track's codec is of another kind");
    }
    // A registered codec brings the feedback the stack adds to it.
    const auto found =
        std::find_if(codecs_.begin(), codecs_.end(), [&](const Codec& codec) { return same_codec(codec, spec.codec); });
    const bool registered = found != codecs_.end();
    if (registered) spec.codec = *found;
    if (auto section = free_section(spec.kind)) return take_over(std::move(section), std::move(spec), registered);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (!source) return common::fail("the GStreamer element appsrc is missing");
    GstCaps* caps = rtp_caps(spec.codec, spec.ssrc);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "max-bytes",
                 kSendQueueBytes, "leaky-type", 2 /* downstream: the oldest packets go first */, nullptr);
    gst_bin_add(GST_BIN(pipeline_), GST_ELEMENT(gst_object_ref(source)));
    GstPad* sink = gst_element_request_pad_simple(webrtcbin_, "sink_%u");
    if (!sink) {
      gst_caps_unref(caps);
      gst_bin_remove(GST_BIN(pipeline_), source);
      gst_object_unref(source);
      return common::fail("webrtcbin refused another track");
    }
    g_object_set(sink, "msid", spec.stream_id.c_str(), nullptr);
    GstPad* out = gst_element_get_static_pad(source, "src");
    const bool linked = gst_pad_link(out, sink) == GST_PAD_LINK_OK;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    auto section = std::make_shared<SendSection>(spec.kind, source, sink, transceiver, spec.ssrc);
    watch_key_frame_requests(out, section->requests);
    gst_object_unref(out);
    // An offer made before the caps reached the pad would leave the track out: the transceiver is
    // told them at once.
    if (transceiver) g_object_set(transceiver, "codec-preferences", caps, nullptr);
    if (transceiver && spec.kind == MediaKind::video) g_object_set(transceiver, "do-nack", TRUE, nullptr);
    gst_caps_unref(caps);
    if (!linked) return common::fail("the track could not be linked to webrtcbin");
    gst_element_sync_state_with_parent(source);
    {
      std::lock_guard lock(state_->mutex);
      state_->local_names[spec.ssrc] = {spec.stream_id, spec.track_id};
    }
    // webrtcbin holds the track's packets until its section was negotiated.
    return std::make_shared<GstLocalTrack>(std::move(spec), registered, std::move(section), state_->gate, true);
  }

  common::Result<void> remove_track(const LocalRtpTrack& track) override {
    auto* ours = dynamic_cast<const GstLocalTrack*>(&track);
    if (!ours) return common::fail("the track belongs to another stack");
    if (!const_cast<GstLocalTrack*>(ours)->remove()) return {};
    {
      std::lock_guard lock(state_->mutex);
      state_->local_names[ours->section()->ssrc] = {};
    }
    std::lock_guard lock(sections_mutex_);
    free_sections_.push_back(ours->section());
    return {};
  }

  common::Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label) override {
    keep_data_section();
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtcbin_, "create-data-channel", label.c_str(), nullptr, &channel);
    if (!channel) return common::fail("webrtcbin refused the data channel " + label);
    auto wrapped = GstChannel::wrap(channel, state_->gate);
    gst_object_unref(channel);
    std::lock_guard lock(state_->mutex);
    state_->channels.push_back(wrapped);
    return wrapped;
  }

  Task<common::Result<SessionDescription>> create_offer() override {
    auto text = co_await create("create-offer", "offer");
    if (!text) co_return std::unexpected(std::move(text).error());
    described();
    co_return SessionDescription{SdpType::offer, named(*text)};
  }

  Task<common::Result<SessionDescription>> create_answer() override {
    auto text = co_await create("create-answer", "answer");
    if (!text) co_return std::unexpected(std::move(text).error());
    described();
    std::string offer;
    {
      std::lock_guard lock(state_->mutex);
      offer = remote_offer_;
    }
    co_return SessionDescription{SdpType::answer, sdp::with_offered_extmaps(named(*text), offer)};
  }

  Task<common::Result<void>> set_local_description(SessionDescription description) override {
    const SdpType type = description.type;
    auto set = co_await set_description("set-local-description", std::move(description));
    if (set && type == SdpType::answer) negotiated();
    co_return set;
  }

  Task<common::Result<void>> set_remote_description(SessionDescription description) override {
    if (sdp::has_data_section(description.sdp)) keep_data_section();
    const std::string text = description.sdp;
    const SdpType type = description.type;
    auto set = co_await set_description("set-remote-description", std::move(description));
    if (!set) co_return set;
    remote_described(text, type);
    if (type == SdpType::answer) negotiated();
    co_return set;
  }

  std::optional<SessionDescription> local_description() const override {
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtcbin_, "local-description", &description, nullptr);
    if (!description) return std::nullopt;
    SessionDescription copy{our_type(description->type), sdp_text(description)};
    gst_webrtc_session_description_free(description);
    return copy;
  }

  std::vector<std::string> local_candidates() const override {
    auto description = local_description();
    return description ? sdp::candidates(description->sdp) : std::vector<std::string>{};
  }

  Task<common::Result<void>> close() override {
    async::Watch done = closing();
    co_await done.wait();
    co_return common::Result<void>{};
  }

 private:
  // A removed track's section of `kind`, to be taken over.
  std::shared_ptr<SendSection> free_section(MediaKind kind) {
    std::lock_guard lock(sections_mutex_);
    const auto found = std::find_if(free_sections_.begin(), free_sections_.end(),
                                    [&](const auto& section) { return section->kind == kind; });
    if (found == free_sections_.end()) return nullptr;
    auto section = std::move(*found);
    free_sections_.erase(found);
    return section;
  }

  std::shared_ptr<LocalRtpTrack> take_over(std::shared_ptr<SendSection> section, LocalTrackSpec spec, bool registered) {
    GstCaps* caps = rtp_caps(spec.codec, spec.ssrc);
    section->take_over(caps, spec.stream_id);
    gst_caps_unref(caps);
    {
      std::lock_guard lock(state_->mutex);
      state_->local_names.erase(section->ssrc);
      state_->local_names[spec.ssrc] = {spec.stream_id, spec.track_id};
      section->ssrc = spec.ssrc;
    }
    auto track = std::make_shared<GstLocalTrack>(std::move(spec), registered, std::move(section), state_->gate, false);
    std::lock_guard lock(sections_mutex_);
    untold_.push_back(track);
    return track;
  }

  // A description was made: the tracks that took over a section since the last one are in it.
  void described() {
    std::lock_guard lock(sections_mutex_);
    told_.insert(told_.end(), untold_.begin(), untold_.end());
    untold_.clear();
  }

  // An answer took effect: the far side knows every track described so far.
  void negotiated() {
    std::vector<std::weak_ptr<GstLocalTrack>> told;
    {
      std::lock_guard lock(sections_mutex_);
      told.swap(told_);
    }
    for (const auto& weak : told) {
      if (auto track = weak.lock()) track->live();
    }
  }

  void configure_ice(const Configuration& configuration) {
    for (const auto& server : configuration.ice_servers) {
      for (const auto& url : server.urls) {
        if (url.starts_with("turn:") || url.starts_with("turns:")) {
          gboolean added = FALSE;
          g_signal_emit_by_name(webrtcbin_, "add-turn-server", turn_uri(url, server).c_str(), &added);
        }
      }
    }
    probe_stun(stun_urls(configuration.ice_servers));
    GObject* ice = nullptr;
    g_object_get(webrtcbin_, "ice-agent", &ice, nullptr);
    if (!ice) {
      ice_ok_ = false;
      ice_error_ = "webrtcbin has no ICE agent";
      return;
    }
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      // UPnP would send SSDP to a multicast group; nothing of a call needs it.
      g_object_set(agent, "upnp", FALSE, nullptr);
      g_object_unref(agent);
    }
    for (const auto& address : configuration.bind_addresses) {
      gboolean added = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", bind_ip(address).c_str(), &added);
      if (!added) {
        ice_ok_ = false;
        ice_error_ = "the ICE agent refused the local address " + address;
      }
    }
    g_object_unref(ice);
  }

  // webrtcbin hands its STUN server to the ICE agent when it makes the agent's stream, which an
  // offer, an answer or a description may do: each waits for the server to be chosen.
  void probe_stun(std::vector<std::string> urls) {
    if (urls.empty()) return;
    auto [setter, chosen] = async::make_watch();
    stun_chosen_.emplace(std::move(chosen));
    stun_probe_ = std::thread([webrtcbin = GST_ELEMENT(gst_object_ref(webrtcbin_)), state = state_, urls = std::move(urls),
                               setter = std::move(setter)]() mutable {
      const auto server =
          first_answering_stun(urls, [&](const IceCandidateError& error) { state->events->on_ice_candidate_error(error); });
      if (server) g_object_set(webrtcbin, "stun-server", ("stun://" + *server).c_str(), nullptr);
      gst_object_unref(webrtcbin);
      setter.set();
    });
  }

  Task<void> stun_chosen() const {
    if (stun_chosen_) co_await stun_chosen_->wait();
  }

  Task<common::Result<std::string>> create(const char* signal, const char* field) {
    co_await stun_chosen();
    GstElement* webrtcbin = webrtcbin_;
    auto reply = co_await await_promise(
        [&](GstPromise* promise) { g_signal_emit_by_name(webrtcbin, signal, nullptr, promise); });
    if (!reply) co_return std::unexpected(std::move(reply).error());
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply->get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description) co_return common::fail(std::string("webrtcbin made no ") + field);
    std::string text = sdp_text(description);
    gst_webrtc_session_description_free(description);
    co_return text;
  }

  Task<common::Result<void>> set_description(const char* signal, SessionDescription description) {
    co_await stun_chosen();
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.c_str(), &message) != GST_SDP_OK || !message) {
      co_return common::fail("the session description is not valid SDP");
    }
    GstWebRTCSessionDescription* gst_description = gst_webrtc_session_description_new(gst_type(description.type), message);
    GstElement* webrtcbin = webrtcbin_;
    auto reply = co_await await_promise(
        [&](GstPromise* promise) { g_signal_emit_by_name(webrtcbin, signal, gst_description, promise); });
    gst_webrtc_session_description_free(gst_description);
    if (!reply) co_return std::unexpected(std::move(reply).error());
    co_return common::Result<void>{};
  }

  // webrtcbin 1.22 leaves the data section out of an offer once the last channel it lists has
  // closed: every later section then shifts by one and it aborts on its own check, whenever the
  // far side's close reaches its thread before the offer does. A channel negotiated out of band
  // that never carries a message stays listed, so the section keeps its place in every offer. It
  // is made before the SCTP transport exists (webrtcbin refuses a negotiated id after that) and
  // never announced, so the far side sees nothing of it.
  void keep_data_section() {
    std::lock_guard lock(keeper_mutex_);
    if (keeper_) return;
    GstStructure* options = gst_structure_new("options", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT,
                                              kKeeperStreamId, nullptr);
    g_signal_emit_by_name(webrtcbin_, "create-data-channel", "tirna-data-section", options, &keeper_);
    gst_structure_free(options);
  }

  // The stack's description with the tracks' names in it.
  std::string named(const std::string& text) {
    std::lock_guard lock(state_->mutex);
    return sdp::with_track_names(text, state_->local_names);
  }

  // A remote description took effect: its fingerprints are the ones to check, tracks it sends on
  // appear and tracks it no longer sends end. A section that names no track carries none (the far
  // side keeps a removed track's section for the next); one that names another track than before
  // ends the old track and hands out the new.
  void remote_described(const std::string& text, SdpType type) {
    std::vector<std::shared_ptr<GstRemoteTrack>> fresh;
    std::vector<std::shared_ptr<GstRemoteTrack>> ended;
    {
      std::lock_guard lock(state_->mutex);
      if (type == SdpType::offer) remote_offer_ = text;
      state_->expected = sdp::fingerprints(text);
      std::set<std::string> sending;
      for (const auto& section : sdp::media_sections(text)) {
        if ((section.media != "audio" && section.media != "video") || section.mid.empty() || !sdp::sends(section)) continue;
        if (!section.msid_track.empty()) sending.insert(section.mid);
        bool& published = state_->published[section.mid];
        if (published && state_->remote_track(section.mid)->id() == section.msid_track) continue;
        if (section.msid_track.empty()) continue;  // a section left free by the far side's removed track
        if (published) {
          ended.push_back(state_->remote_track(section.mid));
          state_->remote_tracks.erase(section.mid);
        }
        published = true;
        auto track = state_->fresh_remote_track(section.mid);
        track->name(section.msid_track, section.msid_stream,
                    section.media == "audio" ? MediaKind::audio : MediaKind::video);
        fresh.push_back(std::move(track));
      }
      for (auto& [mid, published] : state_->published) {
        if (!published || sending.contains(mid)) continue;
        ended.push_back(state_->remote_track(mid));
        published = false;
      }
    }
    for (auto& track : ended) track->end();
    for (auto& track : fresh) state_->events->on_remote_track(track);
  }

  // The watch of the one close, started on first call on a thread of its own: stopping a
  // pipeline waits for its streaming threads. The connection waits for that thread when it goes.
  async::Watch closing() {
    std::lock_guard lock(close_mutex_);
    if (!closed_) {
      auto [setter, watch] = async::make_watch();
      closed_.emplace(watch);
      gst_object_ref(pipeline_);
      close_thread_ = CloseThreads::instance().start([pipeline = pipeline_, state = state_, setter = std::move(setter)]() mutable {
        pthread_setname_np(pthread_self(), kCloseThreadName);
        std::vector<std::shared_ptr<GstChannel>> channels;
        {
          std::lock_guard lock(state->mutex);
          channels = state->channels;
        }
        for (auto& channel : channels) channel->drain_and_close(kChannelDrainLimit);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        end_media(*state);
        state->report(ConnectionState::closed);
        // Nothing of the connection is left to this thread once the closer resumes.
        state.reset();
        gst_object_unref(pipeline);
        setter.set();
      });
    }
    return *closed_;
  }

  static void end_media(PeerState& state) {
    state.gate->shut();
    std::lock_guard lock(state.mutex);
    state.closed = true;
    for (auto& [mid, track] : state.remote_tracks) track->end();
    for (auto& channel : state.channels) channel->end();
  }
  void end_media() { end_media(*state_); }

  std::vector<Codec> codecs_;
  std::shared_ptr<PeerState> state_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtcbin_ = nullptr;
  GSource* bus_watch_ = nullptr;
  bool started_ = false;
  bool ice_ok_ = true;
  std::string ice_error_;
  std::string remote_offer_;  // guarded by state_->mutex
  std::mutex close_mutex_;
  std::optional<async::Watch> closed_;
  std::optional<std::uint64_t> close_thread_;  // under close_mutex_ until the connection goes
  std::optional<async::Watch> stun_chosen_;  // set once the STUN server is chosen; none without STUN
  std::thread stun_probe_;
  std::mutex keeper_mutex_;
  GstWebRTCDataChannel* keeper_ = nullptr;  // under keeper_mutex_
  std::mutex sections_mutex_;  // the three below
  std::vector<std::shared_ptr<SendSection>> free_sections_;
  std::vector<std::weak_ptr<GstLocalTrack>> untold_;  // took over a section after the last description
  std::vector<std::weak_ptr<GstLocalTrack>> told_;    // in a description not yet answered
};

class GstStack final : public Stack {
 public:
  common::Result<std::shared_ptr<PeerConnection>> create_peer_connection(Configuration configuration,
                                                                         std::shared_ptr<PeerEvents> events) override {
    gst_main_context();
    if (!events) events = std::make_shared<PeerEvents>();
    auto peer = std::make_shared<GstPeer>(std::move(configuration), std::move(events));
    if (auto started = peer->started(); !started) return std::unexpected(std::move(started).error());
    return peer;
  }
};

}  // namespace

PeerState& peer_state_of(GstElement* webrtcbin) {
  return **static_cast<std::shared_ptr<PeerState>*>(g_object_get_data(G_OBJECT(webrtcbin), kStateKey));
}

}  // namespace tirna::platform::webrtc::detail

namespace tirna::platform::webrtc {

std::shared_ptr<Stack> gst_stack() {
  static const std::shared_ptr<Stack> stack = std::make_shared<detail::GstStack>();
  return stack;
}

}  // namespace tirna::platform::webrtc

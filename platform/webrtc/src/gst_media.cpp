/*
 * Carries received RTP from webrtcbin to a waiting reader, and key-frame requests back the other
 * way. link_remote_pad ends each remote source pad in an appsink bound to the track of the pad's
 * mid; on_sample then copies every packet it can map into deliver, which feeds the channel
 * read_rtp takes from. The sink pad is shared between the streaming side and callers, so
 * pad_mutex_ guards it together with the ended flag. rtp_caps serves the sending side, describing
 * a codec to the appsrc and its transceiver.
 */
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cctype>

#include "gst_peer_state.hpp"

namespace tirna::platform::webrtc::detail {

GstRemoteTrack::GstRemoteTrack(std::string mid, std::shared_ptr<Gate> gate)
    : GstRemoteTrack(std::move(mid), std::move(gate), async::make_channel<common::Bytes>()) {}

// Takes the channel as a pair so that one make_channel call can initialise both ends.
GstRemoteTrack::GstRemoteTrack(std::string mid, std::shared_ptr<Gate> gate,
                               std::pair<async::Sender<common::Bytes>, async::Receiver<common::Bytes>> channel)
    : mid_(std::move(mid)),
      gate_(std::move(gate)),
      sender_(std::move(channel.first)),
      receiver_(std::move(channel.second)) {}

Task<std::optional<common::Bytes>> GstRemoteTrack::read_rtp() { return receiver_.receive(); }

GstRemoteTrack::~GstRemoteTrack() {
  if (sink_pad_) gst_object_unref(sink_pad_);
}

common::Result<void> GstRemoteTrack::request_key_frame() {
  GstPad* pad = nullptr;
  {
    std::lock_guard lock(pad_mutex_);
    if (ended_) return common::fail("the track has ended");
    // A reference of its own keeps the pad alive once the lock is gone, even if end() drops
    // sink_pad_ meanwhile; the event then travels upstream without pad_mutex_ held.
    if (sink_pad_) pad = GST_PAD(gst_object_ref(sink_pad_));
  }
  if (!pad) return common::fail("nothing of the track has arrived yet");
  // The RTP session turns the upstream force-key-unit event into a picture-loss indication for
  // the track's sender, once the demuxers on the way have named its SSRC and payload type.
  GstEvent* event = gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                         gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, FALSE, nullptr));
  // The push takes ownership of the event whether or not it succeeds, so nothing frees it here.
  const bool sent = gst_pad_push_event(pad, event);
  gst_object_unref(pad);
  if (!sent) return common::fail("the connection sends no picture-loss indication for this track");
  return {};
}

void GstRemoteTrack::attach(GstPad* sink_pad) {
  std::lock_guard lock(pad_mutex_);
  // A pad that turns up after end() is not kept, as nothing would release it before the
  // destructor.
  if (ended_) return;
  if (sink_pad_) gst_object_unref(sink_pad_);
  sink_pad_ = GST_PAD(gst_object_ref(sink_pad));
}

void GstRemoteTrack::end() {
  sender_.close();
  GstPad* pad = nullptr;
  {
    std::lock_guard lock(pad_mutex_);
    ended_ = true;
    std::swap(pad, sink_pad_);
  }
  if (pad) gst_object_unref(pad);
}

bool GstRemoteTrack::ended() const {
  std::lock_guard lock(pad_mutex_);
  return ended_;
}

// Takes no lock: remote_described calls it under the state's mutex, before the track is announced.
void GstRemoteTrack::name(std::string id, std::string stream_id, MediaKind kind) {
  id_ = std::move(id);
  stream_id_ = std::move(stream_id);
  kind_ = kind;
}

void GstRemoteTrack::deliver(common::Bytes packet) {
  // A packet that meets a closed gate is dropped, not held back until the gate opens.
  if (gate_->is_open()) sender_.send(std::move(packet));
}

// The caller holds the state's mutex. Pad and description may come in either order: whichever is
// first makes the track, and the other finds it by mid.
std::shared_ptr<GstRemoteTrack> PeerState::remote_track(const std::string& mid) {
  auto& track = remote_tracks[mid];
  if (!track) track = std::make_shared<GstRemoteTrack>(mid, gate);
  return track;
}

std::shared_ptr<GstRemoteTrack> PeerState::fresh_remote_track(const std::string& mid) {
  auto& track = remote_tracks[mid];
  // An ended track refuses pads and key-frame requests for good, so a mid that sends again gets a
  // new object.
  if (!track || track->ended()) track = std::make_shared<GstRemoteTrack>(mid, gate);
  return track;
}

void PeerState::report(ConnectionState state) {
  {
    std::lock_guard lock(mutex);
    // After a refused certificate webrtcbin may still report connected; that must not reach the
    // listener.
    if (refused && state != ConnectionState::failed && state != ConnectionState::closed) return;
    if (reported == state || reported == ConnectionState::closed) return;
    reported = state;
  }
  // Called with the mutex released, so a handler may call back into code that locks it.
  events->on_connection_state(state);
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// "minptime=10;useinbandfec=1" as caps fields.
void add_fmtp(GstStructure* structure, std::string_view fmtp) {
  while (!fmtp.empty()) {
    const auto end = fmtp.find(';');
    const std::string_view pair = fmtp.substr(0, end);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos) {
      const std::string key(pair.substr(0, equals));
      const std::string value(pair.substr(equals + 1));
      gst_structure_set(structure, key.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
    }
    // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever on the last
    // pair.
    if (end == std::string_view::npos) break;
    fmtp.remove_prefix(end + 1);
  }
}

GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
  auto& track = *static_cast<std::shared_ptr<GstRemoteTrack>*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The bytes are copied because the mapped memory is given back right after.
      track->deliver(common::Bytes(map.data, map.data + map.size));
      gst_buffer_unmap(buffer, &map);
    }
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// Frees the heap-held pointer given to the appsink, which keeps the track alive as long as its
// callbacks.
void drop_track_ref(gpointer data) { delete static_cast<std::shared_ptr<GstRemoteTrack>*>(data); }

}  // namespace

// The caller owns the returned caps. "audio/opus" gives media "audio" and encoding-name "OPUS".
GstCaps* rtp_caps(const Codec& codec, std::uint32_t ssrc) {
  const auto slash = codec.mime.find('/');
  const std::string media = codec.mime.substr(0, slash);
  const std::string encoding = upper(slash == std::string::npos ? codec.mime : codec.mime.substr(slash + 1));
  GstStructure* structure = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, media.c_str(),
                                              "encoding-name", G_TYPE_STRING, encoding.c_str(), "payload", G_TYPE_INT,
                                              static_cast<int>(codec.payload_type), "clock-rate", G_TYPE_INT,
                                              static_cast<int>(codec.clock_rate), nullptr);
  if (codec.channels > 0) {
    const std::string channels = std::to_string(codec.channels);
    gst_structure_set(structure, "encoding-params", G_TYPE_STRING, channels.c_str(), nullptr);
  }
  add_fmtp(structure, codec.fmtp);
  for (const auto& feedback : codec.feedback) {
    std::string field = "rtcp-fb-" + feedback;
    // Feedback "nack pli" becomes the field "rtcp-fb-nack-pli", since a field name can't hold a
    // space.
    std::replace(field.begin(), field.end(), ' ', '-');
    gst_structure_set(structure, field.c_str(), G_TYPE_BOOLEAN, TRUE, nullptr);
  }
  if (ssrc != 0) gst_structure_set(structure, "ssrc", G_TYPE_UINT, ssrc, nullptr);
  GstCaps* caps = gst_caps_new_empty();
  gst_caps_append_structure(caps, structure);
  return caps;
}

void link_remote_pad(GstElement* webrtcbin, GstPad* pad) {
  // Sink pads requested for local tracks are announced by the same signal and carry nothing to
  // read.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (!transceiver) return;
  gchar* mid = nullptr;
  g_object_get(transceiver, "mid", &mid, nullptr);
  gst_object_unref(transceiver);
  PeerState& state = peer_state_of(webrtcbin);
  std::shared_ptr<GstRemoteTrack> track;
  {
    std::lock_guard lock(state.mutex);
    track = state.remote_track(mid ? mid : "");
  }
  g_free(mid);

  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  // Packets are passed on as they arrive, without waiting for the clock, and the state change does
  // not wait for a first buffer.
  g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 0, "drop", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<GstRemoteTrack>(track),
                             drop_track_ref);
  GstElement* bin = GST_ELEMENT(gst_element_get_parent(webrtcbin));
  gst_bin_add(GST_BIN(bin), sink);
  gst_object_unref(bin);
  GstPad* sink_pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sink_pad);
  track->attach(sink_pad);
  gst_object_unref(sink_pad);
  // An element added to a running pipeline starts out stopped; it is started last, with its
  // callbacks and link in place.
  gst_element_sync_state_with_parent(sink);
}

}  // namespace tirna::platform::webrtc::detail

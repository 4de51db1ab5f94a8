/*
 * Pushes RTP packets into the appsrc of a SendSection and passes key-frame requests from
 * downstream back to the track's handler. The section is shared and can outlive its track:
 * remove() detaches the track, and take_over() sets the same elements up for other caps and
 * another stream id. The handler lives in the section's KeyFrameRequests, whose mutex guards it
 * against the probe that calls it.
 */
#include "gst_local_track.hpp"

#include <gst/app/gstappsrc.h>

namespace tirna::platform::webrtc::detail {

namespace {

// Runs the handler under the mutex, so once remove() has returned no call is still running. The
// event is let through in either case.
GstPadProbeReturn on_upstream_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM && gst_event_has_name(event, "GstForceKeyUnit")) {
    auto& requests = **static_cast<std::shared_ptr<KeyFrameRequests>*>(data);
    std::lock_guard lock(requests.mutex);
    if (requests.handler) requests.handler();
  }
  return GST_PAD_PROBE_OK;
}

void drop_requests(gpointer data) { delete static_cast<std::shared_ptr<KeyFrameRequests>*>(data); }

}  // namespace

SendSection::SendSection(MediaKind kind, GstElement* source, GstPad* sink, GstWebRTCRTPTransceiver* transceiver,
                         std::uint32_t ssrc)
    : kind(kind), source(source), sink(sink), transceiver(transceiver), ssrc(ssrc) {}

// Releases the references to the elements passed to the constructor, so the caller must give them
// up; the transceiver may be null.
SendSection::~SendSection() {
  gst_object_unref(source);
  gst_object_unref(sink);
  if (transceiver) gst_object_unref(transceiver);
}

void SendSection::take_over(GstCaps* caps, const std::string& stream_id) {
  {
    std::lock_guard lock(requests->mutex);
    requests->handler = nullptr;
  }
  // The sink pad accepts only what the transceiver prefers: the preferences change first.
  if (transceiver) g_object_set(transceiver, "codec-preferences", caps, nullptr);
  g_object_set(sink, "msid", stream_id.c_str(), nullptr);
  g_object_set(source, "caps", caps, nullptr);
  GstPad* out = gst_element_get_static_pad(source, "src");
  // A pad that never carried a packet told webrtcbin nothing, which then reads the preferences.
  if (GstEvent* started = gst_pad_get_sticky_event(out, GST_EVENT_STREAM_START, 0)) {
    gst_event_unref(started);
    gst_pad_push_event(out, gst_event_new_caps(caps));
  }
  gst_object_unref(out);
}

GstLocalTrack::GstLocalTrack(LocalTrackSpec spec, bool registered, std::shared_ptr<SendSection> section,
                             std::shared_ptr<Gate> gate, bool live)
    : spec_(std::move(spec)),
      registered_(registered),
      section_(std::move(section)),
      gate_(std::move(gate)),
      live_(live) {}

std::vector<Codec> GstLocalTrack::send_codecs() const {
  return registered_ ? std::vector<Codec>{spec_.codec} : std::vector<Codec>{};
}

common::Result<void> GstLocalTrack::write_rtp(common::ByteView packet) {
  if (removed_.load()) return common::fail("the track was removed");
  if (!live_.load()) return common::fail("the far side has not been told of the track yet");
  if (!gate_->is_open()) return common::fail("the connection is not established");
  // The bytes are copied because the buffer outlives this call. Pushing takes ownership of the
  // buffer even on failure, so it is not released here.
  GstBuffer* buffer = gst_buffer_new_memdup(packet.data(), packet.size());
  if (gst_app_src_push_buffer(GST_APP_SRC(section_->source), buffer) != GST_FLOW_OK) {
    return common::fail("the track is closed");
  }
  return {};
}

void GstLocalTrack::on_key_frame_request(std::function<void()> handler) {
  // The section may already serve another track, whose handler a removed one must not replace.
  if (removed_.load()) return;
  std::lock_guard lock(section_->requests->mutex);
  section_->requests->handler = std::move(handler);
}

bool GstLocalTrack::remove() {
  // The exchange lets only the first call clear the handler; a repeated one could wipe that of the
  // section's next track.
  if (removed_.exchange(true)) return false;
  std::lock_guard lock(section_->requests->mutex);
  section_->requests->handler = nullptr;
  return true;
}

void watch_key_frame_requests(GstPad* source_pad, std::shared_ptr<KeyFrameRequests> requests) {
  // The probe owns this heap copy of the shared pointer, and drop_requests deletes it when the
  // probe is removed.
  gst_pad_add_probe(source_pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, on_upstream_event,
                    new std::shared_ptr<KeyFrameRequests>(std::move(requests)), drop_requests);
}

}  // namespace tirna::platform::webrtc::detail

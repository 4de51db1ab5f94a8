#pragma once
// A local track over webrtcbin: an appsrc linked to a sink pad of webrtcbin, whose transceiver is
// the track's section of the descriptions.
//
// webrtcbin 1.22 can neither stop a transceiver nor recycle its m-line, and a receiving webrtcbin
// refuses a section that was inactive to send again; so a connection whose tracks come and go
// would grow by a section for every track ever added, until its descriptions no longer fit a
// data-channel message. A removed track therefore leaves its section as it is, naming no track,
// to the next track of its kind: that track takes over the appsrc, the pad and the transceiver
// under its own SSRC and names, and sends once a negotiation has told the far side of it (until
// then the far side would not know where its packets belong).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "gate.hpp"
#include "gst_peer_state.hpp"

namespace tirna::platform::webrtc::detail {

// The far side's key-frame requests for the track of one section, as its pad probe meets them.
struct KeyFrameRequests {
  std::mutex mutex;
  std::function<void()> handler;
};

// What a section's tracks send through, one track at a time; the elements are the connection's.
struct SendSection {
  SendSection(MediaKind kind, GstElement* source, GstPad* sink, GstWebRTCRTPTransceiver* transceiver,
              std::uint32_t ssrc);
  ~SendSection();
  SendSection(const SendSection&) = delete;
  SendSection& operator=(const SendSection&) = delete;

  // Hands the section to a track sent with `caps` in the stream `stream_id`: the caps reach
  // webrtcbin's pad at once, since the next description is made from what the pad last saw.
  void take_over(GstCaps* caps, const std::string& stream_id);

  const MediaKind kind;
  GstElement* const source;
  GstPad* const sink;
  GstWebRTCRTPTransceiver* const transceiver;
  const std::shared_ptr<KeyFrameRequests> requests = std::make_shared<KeyFrameRequests>();
  std::uint32_t ssrc;  // under the connection's state mutex
};

class GstLocalTrack final : public LocalRtpTrack {
 public:
  // A track on a section of its own is sent once webrtcbin negotiated it; one that took over a
  // removed track's section only once told live().
  GstLocalTrack(LocalTrackSpec spec, bool registered, std::shared_ptr<SendSection> section, std::shared_ptr<Gate> gate,
                bool live);

  const LocalTrackSpec& spec() const noexcept override { return spec_; }
  std::vector<Codec> send_codecs() const override;
  common::Result<void> write_rtp(common::ByteView packet) override;
  void on_key_frame_request(std::function<void()> handler) override;

  // Stops the track; true the first time, when its section becomes free (the connection then
  // names no track on it).
  bool remove();
  void live() { live_.store(true); }
  const std::shared_ptr<SendSection>& section() const { return section_; }

 private:
  LocalTrackSpec spec_;
  bool registered_;
  std::shared_ptr<SendSection> section_;
  std::shared_ptr<Gate> gate_;
  std::atomic<bool> live_;
  std::atomic<bool> removed_{false};
};

// Calls the section's key-frame handler for each upstream force-key-unit event on the appsrc's
// pad, which the RTP session makes of a far side's picture-loss indication.
void watch_key_frame_requests(GstPad* source_pad, std::shared_ptr<KeyFrameRequests> requests);

}  // namespace tirna::platform::webrtc::detail

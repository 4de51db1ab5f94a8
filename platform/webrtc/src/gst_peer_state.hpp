#pragma once
// What a webrtcbin pipeline's callbacks share with the connection's handles: the event handler,
// the certificate gate, the tracks and the channels. It is attached to the webrtcbin element, so
// it lives as long as any callback can run.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gate.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"
#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::platform::webrtc::detail {

class GstRemoteTrack final : public RemoteTrack {
 public:
  GstRemoteTrack(std::string mid, std::shared_ptr<Gate> gate);
  const std::string& id() const noexcept override { return id_; }
  const std::string& stream_id() const noexcept override { return stream_id_; }
  const std::string& mid() const noexcept override { return mid_; }
  MediaKind kind() const noexcept override { return kind_; }
  Task<std::optional<common::Bytes>> read_rtp() override;
  common::Result<void> request_key_frame() override;
  ~GstRemoteTrack() override;

  // Set once, before the track is handed out.
  void name(std::string id, std::string stream_id, MediaKind kind);
  // The sink pad of the appsink its packets arrive at; upstream of it is the RTP session.
  void attach(GstPad* sink_pad);
  // A packet from the track's appsink thread; dropped unless the certificate was checked.
  void deliver(common::Bytes packet);
  void end();
  bool ended() const;

 private:
  std::string mid_;
  std::string id_;
  std::string stream_id_;
  MediaKind kind_ = MediaKind::audio;
  std::shared_ptr<Gate> gate_;
  async::Sender<common::Bytes> sender_;
  async::Receiver<common::Bytes> receiver_;
  mutable std::mutex pad_mutex_;
  GstPad* sink_pad_ = nullptr;  // under pad_mutex_; none once ended
  bool ended_ = false;          // under pad_mutex_

  GstRemoteTrack(std::string mid, std::shared_ptr<Gate> gate,
                 std::pair<async::Sender<common::Bytes>, async::Receiver<common::Bytes>> channel);
};

class GstChannel;

struct PeerState {
  std::shared_ptr<PeerEvents> events;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  std::mutex mutex;  // everything below
  std::map<std::uint32_t, sdp::TrackName> local_names;  // by SSRC
  std::map<std::string, std::shared_ptr<GstRemoteTrack>> remote_tracks;  // by mid, the latest
  std::map<std::string, bool> published;  // mids whose latest track was handed to the events and sends
  std::vector<std::shared_ptr<GstChannel>> channels;
  std::vector<sdp::Fingerprint> expected;
  std::optional<ConnectionState> reported;
  bool refused = false;  // the certificate did not match
  bool closed = false;

  // The remote track of `mid`, made when first asked for.
  std::shared_ptr<GstRemoteTrack> remote_track(const std::string& mid);
  // The track of `mid` to hand out: the one its packets already reach, unless it has ended.
  std::shared_ptr<GstRemoteTrack> fresh_remote_track(const std::string& mid);
  // Reports `state` once per change; after a refused certificate only failure and closing.
  void report(ConnectionState state);
};

// The state attached to a webrtcbin element.
PeerState& peer_state_of(GstElement* webrtcbin);

// Caps of RTP packets of `codec` sent with `ssrc`.
GstCaps* rtp_caps(const Codec& codec, std::uint32_t ssrc);

// Links a new webrtcbin source pad to an appsink that feeds the remote track of its mid.
void link_remote_pad(GstElement* webrtcbin, GstPad* pad);

}  // namespace tirna::platform::webrtc::detail

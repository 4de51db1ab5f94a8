/*
 * Connects WebRTC connections of one process in memory: packets, key-frame requests and channel
 * messages move by direct calls, without sockets. A stack owns a map from id to connection, and a
 * description carries its maker's id in an a=fake-peer line. Once two connections hold each
 * other's descriptions, try_connect looks up the far one, links both and pairs their data
 * channels. A local track's write then passes through its connection to the far one, which queues
 * it on the remote track of the same mid. A connection releases its mutex before calling events or
 * the far connection, so those calls can come back in.
 */
#include "tirna/platform/webrtc/fake_stack.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "gate.hpp"
#include "stun_probe.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::platform::webrtc {

namespace {

class FakePeer;

// Every connection of one stack, by the id its descriptions carry.
struct FakeNetwork {
  // Guards both fields below. try_connect takes it while holding a connection's own mutex, so code
  // that holds this one must not lock a connection.
  std::mutex mutex;
  // Weak, so the map keeps no connection alive. The entry of a connection that is gone stays and
  // locks to null, which try_connect treats like an unknown id.
  std::map<std::string, std::weak_ptr<FakePeer>> peers;
  int next_id = 0;
};

template <class T>
struct Queue {
  Queue() : Queue(async::make_channel<T>()) {}
  explicit Queue(std::pair<async::Sender<T>, async::Receiver<T>> channel)
      : sender(std::move(channel.first)), receiver(std::move(channel.second)) {}
  async::Sender<T> sender;
  async::Receiver<T> receiver;
};

class FakeRemoteTrack final : public RemoteTrack {
 public:
  FakeRemoteTrack(std::string id, std::string stream_id, std::string mid, MediaKind kind)
      : id_(std::move(id)), stream_id_(std::move(stream_id)), mid_(std::move(mid)), kind_(kind) {}
  const std::string& id() const noexcept override { return id_; }
  const std::string& stream_id() const noexcept override { return stream_id_; }
  const std::string& mid() const noexcept override { return mid_; }
  MediaKind kind() const noexcept override { return kind_; }
  Task<std::optional<common::Bytes>> read_rtp() override { return packets_.receiver.receive(); }
  common::Result<void> request_key_frame() override { return ask_sender_(); }
  void deliver(common::Bytes packet) { packets_.sender.send(std::move(packet)); }
  void end() { packets_.sender.close(); }
  // How a key-frame request reaches the far side's sender; set before the track is handed out.
  std::function<common::Result<void>()> ask_sender_;

 private:
  std::string id_, stream_id_, mid_;
  MediaKind kind_;
  Queue<common::Bytes> packets_;
};

using Message = std::variant<std::string, common::Bytes>;

// One end of a message channel. Each end holds the other weakly, since two ends owning each other
// would never be freed.
class FakeChannel final : public DataChannel {
 public:
  explicit FakeChannel(std::string label) : label_(std::move(label)) {}
  const std::string& label() const noexcept override { return label_; }
  Task<common::Result<void>> send_text(std::string text) override;
  Task<std::optional<Message>> receive() override { return inbox_.receiver.receive(); }

  void deliver(Message message) { inbox_.sender.send(std::move(message)); }
  void end() {
    inbox_.sender.close();
    gate_.shut();
  }
  // pair_channels visits a pair from both sides' lists, so this runs twice; the second time the
  // gate is already open and nothing changes there. far_ is stored first, so a send released by
  // the gate finds it.
  void link(std::weak_ptr<FakeChannel> far) {
    {
      std::lock_guard lock(mutex_);
      far_ = std::move(far);
    }
    gate_.open();
  }

 private:
  std::string label_;
  Queue<Message> inbox_;
  detail::Gate gate_;  // open once linked to the far end
  std::mutex mutex_;
  std::weak_ptr<FakeChannel> far_;
};

// Waits for the link, then puts the text straight into the far end's inbox. It fails if the gate
// is shut before it ever opened, or if the far end no longer exists.
Task<common::Result<void>> FakeChannel::send_text(std::string text) {
  const async::Watch open = gate_.opened();
  if (co_await open.wait() != async::WatchResult::set) co_return common::fail("the data channel is closed");
  std::shared_ptr<FakeChannel> far;
  {
    std::lock_guard lock(mutex_);
    far = far_.lock();
  }
  if (!far) co_return common::fail("the data channel is closed");
  far->deliver(std::move(text));
  co_return common::Result<void>{};
}

class FakeLocalTrack final : public LocalRtpTrack {
 public:
  FakeLocalTrack(LocalTrackSpec spec, bool lists_codec, std::weak_ptr<FakePeer> peer)
      : spec_(std::move(spec)), lists_codec_(lists_codec), peer_(std::move(peer)) {}
  const LocalTrackSpec& spec() const noexcept override { return spec_; }
  std::vector<Codec> send_codecs() const override {
    return lists_codec_ ? std::vector<Codec>{spec_.codec} : std::vector<Codec>{};
  }
  common::Result<void> write_rtp(common::ByteView packet) override;
  void on_key_frame_request(std::function<void()> handler) override {
    std::lock_guard lock(handler_mutex_);
    key_frame_handler_ = std::move(handler);
  }
  // Runs the handler under handler_mutex_, so replacing it waits for a running call. A handler
  // must therefore not call on_key_frame_request itself.
  void key_frame_requested() {
    std::lock_guard lock(handler_mutex_);
    if (key_frame_handler_) key_frame_handler_();
  }

  // Guarded by the peer's mutex:
  std::string mid;
  bool removed = false;
  // A track that took over a removed one's section is sent once an answer followed a description
  // of it.
  bool untold = false;
  // Set once an offer or answer lists this track. Without it, the answer to an older offer would
  // clear untold for a track the far side has not seen.
  bool described = false;

 private:
  LocalTrackSpec spec_;
  bool lists_codec_;
  std::weak_ptr<FakePeer> peer_;
  std::mutex handler_mutex_;
  std::function<void()> key_frame_handler_;
};

// One connection, and the owner of its tracks and channels. Both description setters end in
// try_connect, so whichever supplies the last of the four descriptions makes the link. It must be
// held by a shared_ptr, because it hands out weak and shared pointers to itself.
class FakePeer final : public PeerConnection, public std::enable_shared_from_this<FakePeer> {
 public:
  FakePeer(std::shared_ptr<FakeNetwork> network, FakeOptions options, std::shared_ptr<PeerEvents> events,
           std::string id, std::vector<std::string> bind_addresses)
      : network_(std::move(network)), options_(options), events_(std::move(events)), id_(std::move(id)),
        bind_addresses_(std::move(bind_addresses)) {}

  // As the real stack: a track takes the section (the mid) of a removed track of its kind.
  common::Result<std::shared_ptr<LocalRtpTrack>> add_track(LocalTrackSpec spec) override {
    auto track = std::make_shared<FakeLocalTrack>(std::move(spec), options_.sender_codecs, weak_from_this());
    std::lock_guard lock(mutex_);
    if (closed_) return common::fail("the connection is closed");
    // Example: an audio track with mid "0" is removed and another audio track added. The new one
    // takes mid "0" and the list slot, and untold blocks its packets until a description listing
    // it was answered. A removed track without a mid has no section to pass on.
    const auto removed = std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& ours) {
      return ours->removed && !ours->mid.empty() && ours->spec().kind == track->spec().kind;
    });
    if (removed != tracks_.end()) {
      track->mid = (*removed)->mid;
      track->untold = true;
      *removed = track;
    } else {
      tracks_.push_back(track);
    }
    return track;
  }

  // Only marks the track, since erasing it would drop its section from later descriptions. A track
  // that is not in the list changes nothing, and the call still succeeds.
  common::Result<void> remove_track(const LocalRtpTrack& track) override {
    std::lock_guard lock(mutex_);
    for (auto& ours : tracks_) {
      if (ours.get() == &track) ours->removed = true;
    }
    return {};
  }

  common::Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label) override {
    auto channel = std::make_shared<FakeChannel>(std::move(label));
    std::lock_guard lock(mutex_);
    channels_.push_back(channel);
    if (channel_mid_.empty()) channel_mid_ = next_mid();
    return channel;
  }

  // Mids come from one counter shared with the data section: a channel created first has "0", and
  // two tracks added to it get "1" and "2" here. A track that already has a mid keeps it, so its
  // section stays the same in later offers.
  Task<common::Result<SessionDescription>> create_offer() override {
    std::lock_guard lock(mutex_);
    for (auto& track : tracks_) {
      if (track->mid.empty()) track->mid = next_mid();
      track->described = true;
    }
    co_return SessionDescription{SdpType::offer, describe()};
  }

  // Gives out no mids, unlike create_offer: a track that matched no offered section is left out by
  // describe() and waits for a later offer.
  Task<common::Result<SessionDescription>> create_answer() override {
    std::lock_guard lock(mutex_);
    if (!remote_) co_return common::fail("no remote offer to answer");
    for (auto& track : tracks_) {
      if (!track->mid.empty()) track->described = true;
    }
    co_return SessionDescription{SdpType::answer, describe()};
  }

  Task<common::Result<void>> set_local_description(SessionDescription description) override {
    {
      std::lock_guard lock(mutex_);
      if (description.type == SdpType::answer) negotiated();
      local_ = std::move(description);
    }
    // gathered_ is set and the mutex released before the event, so a handler that reads
    // local_description() finds the candidates and does not block.
    if (options_.gathers) {
      {
        std::lock_guard lock(mutex_);
        gathered_ = true;
      }
      events_->on_gathering_state(GatheringState::complete);
    }
    try_connect();
    co_return common::Result<void>{};
  }

  // Compares the sending sections with the remote tracks known by mid: a new mid or another track
  // id gives a fresh track, a section that stopped sending ends its track. A description without
  // the marker is refused before any state changes, so try_connect can rely on finding it.
  Task<common::Result<void>> set_remote_description(SessionDescription description) override {
    if (description.sdp.find("a=fake-peer:") == std::string::npos) co_return common::fail("not a description of this stack");
    std::vector<std::shared_ptr<FakeRemoteTrack>> fresh, ended;
    {
      std::lock_guard lock(mutex_);
      if (description.type == SdpType::answer) negotiated();
      remote_ = description;
      std::set<std::string> sending;
      for (const auto& section : sdp::media_sections(description.sdp)) {
        if (section.media == "application") {
          channel_mid_ = section.mid;
          continue;
        }
        // Comes before the check below because a section in which the offerer sends nothing can
        // still carry a local track back.
        if (description.type == SdpType::offer) adopt(section);
        if (!sdp::sends(section) || section.msid_track.empty()) continue;
        sending.insert(section.mid);
        if (const auto known = remote_tracks_.find(section.mid); known != remote_tracks_.end()) {
          // Example for mid "0" with track "a": "a" again is skipped, while "b" ends "a" and makes
          // a new track. If "a" had ended earlier, even the same id gets a new object, because the
          // old queue is closed.
          const bool ended_before = ended_mids_.erase(section.mid) > 0;
          if (!ended_before && known->second->id() == section.msid_track) continue;
          if (!ended_before) ended.push_back(known->second);
        }
        auto track = std::make_shared<FakeRemoteTrack>(section.msid_track, section.msid_stream, section.mid,
                                                       section.media == "audio" ? MediaKind::audio : MediaKind::video);
        // The connection owns the track, so a strong pointer here would form a cycle and neither
        // would be freed.
        track->ask_sender_ = [peer = weak_from_this(), mid = section.mid]() -> common::Result<void> {
          auto self = peer.lock();
          if (!self) return common::fail("the connection is gone");
          return self->ask_far_sender(mid);
        };
        remote_tracks_[section.mid] = track;
        fresh.push_back(track);
      }
      for (auto& [mid, track] : remote_tracks_) {
        if (!sending.contains(mid) && !ended_mids_.contains(mid)) {
          ended_mids_.insert(mid);
          ended.push_back(track);
        }
      }
    }
    // Both loops run without mutex_, as handlers may call into this connection. A replaced track
    // is closed before its successor is announced.
    for (auto& track : ended) track->end();
    for (auto& track : fresh) events_->on_remote_track(track);
    try_connect();
    co_return common::Result<void>{};
  }

  std::optional<SessionDescription> local_description() const override {
    std::lock_guard lock(mutex_);
    if (!local_) return std::nullopt;
    SessionDescription described = *local_;
    if (gathered_) {
      // Candidates are added to the returned copy, not to local_. The port is cut at the last
      // colon, so "host:5000" gives "host" with port 9; an address without a colon is kept whole.
      for (const auto& address : bind_addresses_) {
        described.sdp += "a=candidate:1 1 UDP 2015363327 " + address.substr(0, address.rfind(':')) + " 9 typ host\r\n";
      }
    }
    return described;
  }

  std::vector<std::string> local_candidates() const override {
    auto described = local_description();
    return described ? sdp::candidates(described->sdp) : std::vector<std::string>{};
  }

  Task<common::Result<void>> close() override {
    shut(ConnectionState::closed);
    co_return common::Result<void>{};
  }

  // A packet of the far side's track on `mid`.
  void deliver(const std::string& mid, common::Bytes packet) {
    std::shared_ptr<FakeRemoteTrack> track;
    {
      std::lock_guard lock(mutex_);
      // Packets that come before the link or after the track's end are dropped without an error,
      // as are those for an unknown mid.
      if (!connected_ || ended_mids_.contains(mid)) return;
      const auto found = remote_tracks_.find(mid);
      if (found != remote_tracks_.end()) track = found->second;
    }
    if (track) track->deliver(std::move(packet));
  }

  // A key-frame request for the far side's track on `mid`.
  common::Result<void> ask_far_sender(const std::string& mid) {
    std::shared_ptr<FakePeer> far;
    {
      std::lock_guard lock(mutex_);
      if (!connected_) return common::fail("the connection is not established");
      if (ended_mids_.contains(mid)) return common::fail("the track has ended");
      far = far_.lock();
    }
    if (!far) return common::fail("the connection is gone");
    far->key_frame_requested(mid);
    return {};
  }

  void key_frame_requested(const std::string& mid) {
    std::shared_ptr<FakeLocalTrack> sender;
    {
      std::lock_guard lock(mutex_);
      for (auto& track : tracks_) {
        if (track->mid == mid && !track->removed) sender = track;
      }
    }
    // Called after mutex_ is released, so the handler may write a packet at once, which locks
    // mutex_ in send().
    if (sender) sender->key_frame_requested();
  }

  common::Result<void> send(const FakeLocalTrack& track, common::ByteView packet) {
    std::shared_ptr<FakePeer> far;
    std::string mid;
    {
      std::lock_guard lock(mutex_);
      if (!connected_) return common::fail("the connection is not established");
      if (track.removed) return common::fail("the track was removed");
      if (track.untold) return common::fail("the far side has not been told of the track yet");
      far = far_.lock();
      mid = track.mid;
    }
    // The packet is copied, as the view belongs to the caller. If the far side no longer exists
    // the packet is dropped and the call still succeeds.
    if (far) far->deliver(mid, common::Bytes(packet.begin(), packet.end()));
    return {};
  }

  // The far side went away: it closed, so this side sees the connection lost.
  void far_gone() { shut(ConnectionState::disconnected); }

 private:
  std::string next_mid() { return std::to_string(mids_++); }

  // Under mutex_: an answer took effect, so the far side knows every track described so far.
  void negotiated() {
    for (auto& track : tracks_) {
      if (track->described) track->untold = false;
    }
  }

  // An offered media section takes a local track of its kind that has no mid yet.
  void adopt(const sdp::MediaSection& section) {
    for (auto& track : tracks_) {
      if (track->mid == section.mid) return;
    }
    const MediaKind kind = section.media == "audio" ? MediaKind::audio : MediaKind::video;
    for (auto& track : tracks_) {
      if (track->mid.empty() && track->spec().kind == kind) {
        track->mid = section.mid;
        return;
      }
    }
    // No local track is free, so describe() lists the section as recvonly and names no track in
    // it.
    answered_mids_.push_back({section.mid, section.media});
  }

  std::string describe() const {
    std::string text = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fake-peer:" + id_ + "\r\n";
    for (const auto& track : tracks_) {
      if (track->mid.empty()) continue;
      const Codec& codec = track->spec().codec;
      const std::string pt = std::to_string(codec.payload_type);
      text += std::string("m=") + (codec.kind == MediaKind::audio ? "audio" : "video") + " 9 UDP/TLS/RTP/SAVPF " + pt + "\r\n";
      text += "a=mid:" + track->mid + "\r\n";
      text += "a=sendrecv\r\n";
      // Payload type 111, mime "audio/opus", 48000 Hz and 2 channels give "111 opus/48000/2"; with
      // 0 channels the last part is left out. A mime without a slash is used whole, since npos + 1
      // is 0.
      text += "a=rtpmap:" + pt + " " + codec.mime.substr(codec.mime.find('/') + 1) + "/" + std::to_string(codec.clock_rate) +
              (codec.channels ? "/" + std::to_string(codec.channels) : "") + "\r\n";
      for (const auto& feedback : codec.feedback) text += "a=rtcp-fb:" + pt + " " + feedback + "\r\n";
      if (!codec.fmtp.empty()) text += "a=fmtp:" + pt + " " + codec.fmtp + "\r\n";
      text += "a=ssrc:" + std::to_string(track->spec().ssrc) + " cname:fake\r\n";
      // A removed track's section stays, naming no track, for the next track of its kind.
      if (!track->removed) text += "a=msid:" + track->spec().stream_id + " " + track->spec().track_id + "\r\n";
    }
    for (const auto& [mid, media] : answered_mids_) {
      text += "m=" + media + " 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:" + mid + "\r\na=recvonly\r\n";
    }
    if (!channel_mid_.empty()) text += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:" + channel_mid_ + "\r\n";
    return text;
  }

  // Connected once both sides hold each other's descriptions.
  void try_connect() {
    std::shared_ptr<FakePeer> far;
    {
      std::lock_guard lock(mutex_);
      if (connected_ || closed_ || !local_ || !remote_) return;
      // The marker is 12 characters long, so the id starts right after it: "a=fake-peer:7" gives
      // "7".
      const auto at = remote_->sdp.find("a=fake-peer:") + 12;
      const std::string far_id = remote_->sdp.substr(at, remote_->sdp.find('\r', at) - at);
      std::lock_guard network(network_->mutex);
      const auto found = network_->peers.find(far_id);
      if (found != network_->peers.end()) far = found->second.lock();
    }
    // Asked without mutex_, because the far side may be asking the same of this one. If it is not
    // ready yet, its own setter tries again later.
    if (!far || !far->holds_description_of(id_)) return;
    // Both sides count as connected before channels are announced, so a packet written from a
    // channel handler is not refused for want of a link.
    link(far);
    far->link(shared_from_this());
    pair_channels(far);
    announce_channels();
    far->announce_channels();
  }

  bool holds_description_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    // The carriage return ends the id, so "1" does not match a description from "12".
    return local_ && remote_ && remote_->sdp.find("a=fake-peer:" + id + "\r") != std::string::npos;
  }

  void link(const std::shared_ptr<FakePeer>& far) {
    {
      std::lock_guard lock(mutex_);
      if (connected_ || closed_) return;
      connected_ = true;
      far_ = far;
    }
    events_->on_connection_state(ConnectionState::connecting);
    events_->on_connection_state(ConnectionState::connected);
  }

  // Channels are paired by label; a label only the far side opened appears here as the far
  // side's channel.
  void pair_channels(const std::shared_ptr<FakePeer>& far) {
    // Locks both mutexes without deadlock even when the far side does the same at that moment.
    std::scoped_lock both(mutex_, far->mutex_);
    const auto pair = [&](FakePeer& from, FakePeer& to, std::vector<std::shared_ptr<FakeChannel>>& made) {
      for (auto& channel : from.channels_) {
        std::shared_ptr<FakeChannel> match;
        for (auto& other : to.channels_) {
          if (other->label() == channel->label()) match = other;
        }
        if (!match) {
          match = std::make_shared<FakeChannel>(channel->label());
          to.channels_.push_back(match);
          made.push_back(match);
        }
        channel->link(match);
        match->link(channel);
      }
    };
    std::vector<std::shared_ptr<FakeChannel>> mine, theirs;
    // Example: this side has "a" and "b", the far side "b" and "c". The first pass makes "a" over
    // there, the second makes "c" here, and each side later announces just the one made for it.
    pair(*this, *far, theirs);
    pair(*far, *this, mine);
    pending_opened_ = std::move(mine);
    far->pending_opened_ = std::move(theirs);
  }

 public:
  // Hands out the channels the far side opened; called after linking, without locks.
  void announce_channels() {
    std::vector<std::shared_ptr<FakeChannel>> opened;
    {
      std::lock_guard lock(mutex_);
      opened.swap(pending_opened_);
    }
    for (auto& channel : opened) events_->on_data_channel(channel);
  }

 private:
  // Shared end of close() and far_gone(). closed_ is set first, so a second call returns without
  // events. Tracks and channels end before the state is reported, all outside mutex_.
  void shut(ConnectionState state) {
    std::shared_ptr<FakePeer> far;
    std::vector<std::shared_ptr<FakeRemoteTrack>> tracks;
    std::vector<std::shared_ptr<FakeChannel>> channels;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      connected_ = false;
      far = far_.lock();
      for (auto& [mid, track] : remote_tracks_) tracks.push_back(track);
      channels = channels_;
    }
    for (auto& track : tracks) track->end();
    for (auto& channel : channels) channel->end();
    events_->on_connection_state(state);
    // far is null when no link was made. Only closed is passed on, or the two sides would call
    // each other.
    if (state == ConnectionState::closed && far) far->far_gone();
  }

  std::shared_ptr<FakeNetwork> network_;
  FakeOptions options_;
  std::shared_ptr<PeerEvents> events_;
  std::string id_;
  std::vector<std::string> bind_addresses_;

  mutable std::mutex mutex_;
  int mids_ = 0;
  std::vector<std::shared_ptr<FakeLocalTrack>> tracks_;
  std::vector<std::pair<std::string, std::string>> answered_mids_;  // mid, media
  std::vector<std::shared_ptr<FakeChannel>> channels_;
  std::vector<std::shared_ptr<FakeChannel>> pending_opened_;
  std::string channel_mid_;
  std::map<std::string, std::shared_ptr<FakeRemoteTrack>> remote_tracks_;
  // Mids whose entry in remote_tracks_ has ended; the entry stays until a sending section replaces
  // it.
  std::set<std::string> ended_mids_;
  std::optional<SessionDescription> local_, remote_;
  bool gathered_ = false;
  bool connected_ = false;
  bool closed_ = false;
  // Weak, since the two linked connections point at each other.
  std::weak_ptr<FakePeer> far_;
};

common::Result<void> FakeLocalTrack::write_rtp(common::ByteView packet) {
  auto peer = peer_.lock();
  if (!peer) return common::fail("the connection is gone");
  return peer->send(*this, packet);
}

class FakeStack final : public Stack {
 public:
  explicit FakeStack(FakeOptions options) : options_(std::move(options)) {}
  common::Result<std::shared_ptr<PeerConnection>> create_peer_connection(Configuration configuration,
                                                                         std::shared_ptr<PeerEvents> events) override {
    // FakePeer calls events_ without a null check, so a default object takes the place of a null
    // one.
    if (!events) events = std::make_shared<PeerEvents>();
    for (const auto& url : detail::stun_urls(configuration.ice_servers)) {
      // Stops at the first server not listed as silent: with a, b and c, of which a and c are
      // silent, just a is reported.
      if (std::find(options_.silent_stun.begin(), options_.silent_stun.end(), url) == options_.silent_stun.end()) break;
      events->on_ice_candidate_error(detail::unreachable(url, detail::kStunTimedOut));
    }
    std::lock_guard lock(network_->mutex);
    const std::string id = std::to_string(network_->next_id++);
    auto peer = std::make_shared<FakePeer>(network_, options_, std::move(events), id,
                                           std::move(configuration.bind_addresses));
    network_->peers[id] = peer;
    return peer;
  }

 private:
  FakeOptions options_;
  std::shared_ptr<FakeNetwork> network_ = std::make_shared<FakeNetwork>();
};

}  // namespace

// Each call makes a network of its own, so connections find each other only when the same stack
// made them.
std::shared_ptr<Stack> fake_stack(FakeOptions options) { return std::make_shared<FakeStack>(std::move(options)); }

}  // namespace tirna::platform::webrtc

#pragma once
// A call through the node's media server: one peer connection carrying three local tracks
// (voice, camera, screen: one media stream), the "signal" data channel on which the media server
// renegotiates and the client says it leaves, and the state the media loops share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/core/audio/playback_controls.hpp"
#include "tirna/core/calls/call_audio.hpp"
#include "tirna/core/calls/call_video.hpp"
#include "tirna/core/calls/ice.hpp"
#include "tirna/core/calls/voice_receive.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/core/video/video_map.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::core::calls {

// What the connection's event handler and the media loops share.
struct SfuShared {
  Guarded<AudioLevels> levels;
  std::shared_ptr<Guarded<LastHeard>> last_heard = std::make_shared<Guarded<LastHeard>>();
  std::shared_ptr<MixerInput> mixer = std::make_shared<MixerInput>();
  std::shared_ptr<video::VideoMap> video = std::make_shared<video::VideoMap>();
  std::shared_ptr<video::CallKeys> keys;  // present exactly when the call is encrypted
};

using RemoteTracks = platform::async::Receiver<std::shared_ptr<platform::webrtc::RemoteTrack>>;

// The encoding threads of the attached video sources. Going, it stops the sources (which ends
// each thread at its next picture) and waits for the threads, so none outlives the call's
// runtime.
class VideoEncoders {
 public:
  VideoEncoders() = default;
  VideoEncoders(const VideoEncoders&) = delete;
  VideoEncoders& operator=(const VideoEncoders&) = delete;
  ~VideoEncoders();
  void add(std::shared_ptr<video::CaptureState> source, std::thread thread);

 private:
  std::vector<std::pair<std::shared_ptr<video::CaptureState>, std::thread>> running_;
};

// The two codecs the media server session offers: Opus 111 and VP8 96, without feedback of their
// own (the stack's default set adds nack, nack pli and transport-cc).
platform::webrtc::Codec sfu_audio_codec();
platform::webrtc::Codec sfu_video_codec();

class SfuSession {
 public:
  std::shared_ptr<platform::webrtc::PeerConnection> pc = {};
  std::shared_ptr<platform::webrtc::DataChannel> signal = {};
  std::shared_ptr<platform::webrtc::LocalRtpTrack> voice_track = {};
  std::shared_ptr<platform::webrtc::LocalRtpTrack> camera_track = {};
  std::shared_ptr<platform::webrtc::LocalRtpTrack> screen_track = {};
  std::shared_ptr<SfuShared> shared = {};
  platform::async::Watch gathered;
  platform::async::Watch lost;
  std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
  audio::PlaybackControls controls = {};
  std::uint32_t voice_ssrc = 0, camera_ssrc = 0, screen_ssrc = 0;
  std::uint8_t voice_pt = 111, camera_pt = 96, screen_pt = 96;
  // Tracks the media server sends, in arrival order, for the media loops to take.
  std::shared_ptr<RemoteTracks> remote_tracks = {};
  std::shared_ptr<VideoEncoders> encoders = std::make_shared<VideoEncoders>();

  // The connection, its tracks and the "signal" channel, not yet negotiated. With `key` the call
  // is encrypted and the session holds a KeyRing of it.
  static platform::async::Task<common::Result<SfuSession>> connect(std::optional<CallMediaKey> key,
                                                                   std::optional<std::string> node_host,
                                                                   std::optional<TurnConfig> turn,
                                                                   const CallNetwork& network);

  // Sets the media server's answer and starts answering its later offers on "signal".
  platform::async::Task<common::Result<void>> apply_answer(std::string sdp);

  // Answers every offer the media server sends on `signal` until the channel ends.
  static platform::async::Task<void> renegotiate(std::shared_ptr<platform::webrtc::PeerConnection> pc,
                                                 std::shared_ptr<platform::webrtc::DataChannel> signal);

  // Tells the media server the client leaves, then closes the connection; never fails.
  platform::async::Task<void> leave();

  // The room's shared controls in place of the session's own (the room handle writes them).
  void set_mute_flag(std::shared_ptr<std::atomic<bool>> flag) { muted = std::move(flag); }
  void set_playback_controls(audio::PlaybackControls room_controls) { controls = std::move(room_controls); }
  // Starts the source's encoding thread and the send loop of its track; from then on the pictures
  // the source lets through are sent (sealed in a protected call).
  platform::async::Task<void> attach_camera(std::shared_ptr<video::CaptureState> source, CallVideoSettings settings = {});
  platform::async::Task<void> attach_screen(std::shared_ptr<video::CaptureState> source, CallVideoSettings settings = {});
  // The microphone and speaker, the voice send loop, the mixer tick and the receiving of every
  // remote track the media server sends.
  platform::async::Task<common::Result<StartedAudio>> start(const CallAudioSettings& settings);
  // A new epoch key for sending and receiving; nothing in an unprotected call.
  void set_key(const CallMediaKey& key);
  // The peaks since the last call, reset.
  AudioLevels levels();
  // The participants whose audio arrived less than 3 s before `now`.
  std::vector<common::Uuid> recent_speakers(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
};

// The local offer with the candidates gathered within `gather_limit` (5 s for the join): set as
// the local description first, taken once gathering completed or the limit passed. An offer
// without any candidate fails with "core-create-offer-2".
platform::async::Task<common::Result<std::string>> create_offer(SfuSession& session,
                                                                std::chrono::nanoseconds gather_limit = std::chrono::seconds(5));

// A text beginning (after white space) with "{" is the JSON form {"type", "sdp"} (both required,
// unknown keys ignored, nothing but white space after it), whose type is one of "offer",
// "pranswer", "answer" and "rollback"; any other text is bare SDP of the kind the caller expects.
common::Result<platform::webrtc::SessionDescription> parse_session_description(std::string_view text,
                                                                              platform::webrtc::SdpType expected);

}  // namespace tirna::core::calls

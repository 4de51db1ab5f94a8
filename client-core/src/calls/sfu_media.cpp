// The media of a media-server call: the local voice and video going out on the session's
// tracks, and every remote track the media server forwards read, opened and played or shown.

#include <sodium.h>

#include <boost/asio/this_coro.hpp>
#include <thread>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/video/camera_encoder.hpp"
#include "tirna/core/video/vp8_receive_loop.hpp"
#include "tirna/core/video/vp8_rtp.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::core::calls {

namespace async = platform::async;
namespace webrtc = platform::webrtc;
using async::Task;

namespace {

// Takes its pointers by value, so the track and the packetizer live as long as the coroutine. A
// failed write is logged and not returned, and the sequence number has already moved on, so the
// receiver sees an ordinary gap.
Task<void> write_voice(std::shared_ptr<webrtc::LocalRtpTrack> track, std::shared_ptr<AudioPacketizer> packets,
                       common::Bytes payload) {
  if (auto written = track->write_rtp(packets->next(payload)); !written) {
    common::write_diagnostic("[sfu] не смог отправить кадр: " + written.error().text());
  }
  co_return;
}

// Turns encoded frames into RTP packets until the channel of frames is closed. Sequence number and
// timestamp start at random values, as RTP recommends.
Task<void> video_send_loop(async::Receiver<video::EncodedVideoFrame> frames, std::shared_ptr<webrtc::LocalRtpTrack> track,
                           std::uint8_t payload_type, std::uint32_t ssrc, std::string failed) {
  video::Vp8Packetizer packetizer(payload_type, ssrc, static_cast<std::uint16_t>(randombytes_random()),
                                  randombytes_random());
  while (auto frame = co_await frames.receive()) {
    for (const auto& packet : packetizer.packetize(frame->bytes, frame->duration)) {
      if (auto written = track->write_rtp(packet); !written) {
        common::write_diagnostic(failed + written.error().text());
        // The rest of this frame is dropped, since a picture with a missing packet cannot be
        // completed. The next frame is tried as usual.
        break;
      }
    }
  }
}

// Builds the path of one video source: its pictures go through a channel to an encoder thread, the
// thread's sink puts encoded frames into a second channel, and a send loop on this executor writes
// them to the track. The second channel is the crossing point from the thread back to coroutines.
Task<void> attach_source(std::shared_ptr<video::CaptureState> source, std::shared_ptr<webrtc::LocalRtpTrack> track,
                         std::uint8_t payload_type, std::uint32_t ssrc, std::shared_ptr<video::CallKeys> keys,
                         VideoEncoders& encoders, CallVideoSettings settings) {
  auto [picture_sender, picture_receiver] = video::make_frame_channel();
  auto [encoded_sender, encoded_receiver] = async::make_channel<video::EncodedVideoFrame>();
  const bool screen = source->is_screen();
  // Passes on what send reports, so the encode loop can tell when nobody takes frames any more.
  video::EncodedSink sink = [encoded = std::move(encoded_sender)](video::EncodedVideoFrame frame) {
    return encoded.send(std::move(frame));
  };
  // Shared by the track's callback, which sets it, and the encode loop on its own thread, hence
  // atomic and held by a shared pointer.
  auto key_wanted = std::make_shared<std::atomic<bool>>(false);
  track->on_key_frame_request([key_wanted] { key_wanted->store(true); });
  // The thread ends once the source drops its sink.
  encoders.add(source, std::thread(video::camera_encode_loop, std::move(picture_receiver), std::move(sink),
                                   std::move(keys), screen, std::move(key_wanted), settings.periodic_key_frames));
  // Comes after the thread is registered, so pictures have a reader from the first one and the
  // thread already has an owner that will join it.
  source->attach_sink(std::move(picture_sender));
  const auto executor = co_await boost::asio::this_coro::executor;
  std::string failed = "[sfu] не смог отправить кадр камеры: ";
  async::spawn(executor, video_send_loop(std::move(encoded_receiver), std::move(track), payload_type, ssrc,
                                         std::move(failed)));
}

// A remote video track as the decoding task reads it. The stack's RTP session writes the
// picture-loss indication itself, for the SSRC the track arrives on: the receiver's packet only
// says that one is due.
class RemoteVideo final : public video::RemoteVideoTrack {
 public:
  explicit RemoteVideo(std::shared_ptr<webrtc::RemoteTrack> track) : track_(std::move(track)) {}
  Task<std::optional<common::Bytes>> next_rtp() override { co_return co_await track_->read_rtp(); }
  Task<common::Result<void>> write_rtcp(common::Bytes) override { co_return track_->request_key_frame(); }

 private:
  std::shared_ptr<webrtc::RemoteTrack> track_;
};

// vp8_receive_loop gets the adapter by reference, so it is awaited here, where this coroutine's
// frame keeps the adapter alive.
Task<void> video_receive(std::shared_ptr<webrtc::RemoteTrack> track, video::RemoteVideoInputs inputs) {
  RemoteVideo remote(std::move(track));
  co_await video::vp8_receive_loop(remote, std::move(inputs));
}

VoiceInbox voice_inbox(const SfuShared& shared) {
  return {shared.mixer, shared.last_heard, shared.keys, [](const common::Uuid& user) {
            return "[sfu] не смог декодировать кадр " + user.to_string() + ": ";
          }};
}

// Runs for one remote audio track until its packets end.
Task<void> audio_receive_loop(std::shared_ptr<webrtc::RemoteTrack> track, common::Uuid user,
                              std::shared_ptr<SfuShared> shared) {
  // Built once for the whole track. Later keys still reach it, because set_key changes the
  // CallKeys object in place and does not replace the pointer.
  const VoiceInbox inbox = voice_inbox(*shared);
  while (auto packet = co_await track->read_rtp()) receive_voice(inbox, user, *packet, std::chrono::steady_clock::now());
  // The track is over, so the user's playout leaves the mixer. Should the user return on a new
  // track, receive_voice makes a fresh one.
  shared->mixer->with([&](auto& playouts) { playouts.erase(user); });
}

// The media server names each forwarded stream by its sender's user id; other tracks are ignored.
Task<void> receive_remote_tracks(std::shared_ptr<RemoteTracks> tracks, std::shared_ptr<SfuShared> shared) {
  const auto executor = co_await boost::asio::this_coro::executor;
  while (auto track = co_await tracks->receive()) {
    const auto user = common::Uuid::parse((*track)->stream_id());
    if (!user) continue;
    if ((*track)->kind() == webrtc::MediaKind::video) {
      // Stays empty when the track id has neither suffix; the video is received all the same, with
      // its kind unknown.
      std::optional<video::VideoSourceKind> kind;
      if ((*track)->id().ends_with("-camera")) kind = video::VideoSourceKind::Camera;
      if ((*track)->id().ends_with("-screen")) kind = video::VideoSourceKind::Screen;
      // The stack's tracks hand packets oldest first, its jitter buffer having waited for late
      // and retransmitted ones.
      video::RemoteVideoInputs inputs{*user, kind, shared->keys, shared->video, true};
      async::spawn(executor, video_receive(std::move(*track), std::move(inputs)));
    } else {
      async::spawn(executor, audio_receive_loop(std::move(*track), *user, shared));
    }
  }
}

}  // namespace

VideoEncoders::~VideoEncoders() {
  // Stopping comes first because a thread ends once its source drops the sink; joining before that
  // would wait without end. Stopping all of them before the first join also lets the threads wind
  // down side by side.
  for (auto& [source, thread] : running_) source->stop();
  for (auto& [source, thread] : running_) thread.join();
}

// The source is stored with its thread because the destructor needs it to make that thread finish.
void VideoEncoders::add(std::shared_ptr<video::CaptureState> source, std::thread thread) {
  running_.emplace_back(std::move(source), std::move(thread));
}

Task<void> SfuSession::attach_camera(std::shared_ptr<video::CaptureState> source, CallVideoSettings settings) {
  co_await attach_source(std::move(source), camera_track, camera_pt, camera_ssrc, shared->keys, *encoders, settings);
}

Task<void> SfuSession::attach_screen(std::shared_ptr<video::CaptureState> source, CallVideoSettings settings) {
  co_await attach_source(std::move(source), screen_track, screen_pt, screen_ssrc, shared->keys, *encoders, settings);
}

// Starts the local audio first and reads remote tracks only if that worked. Meant to be called
// once per session, as each successful call spawns another reader on the same track channel.
Task<common::Result<StartedAudio>> SfuSession::start(const CallAudioSettings& settings) {
  // The callbacks here and in the mix path capture shared pointers and not this, so they stay
  // valid when the session object itself is moved or destroyed.
  AudioSendPath send{
      .muted = muted,
      .keys = shared->keys,
      .own_level = [levels = shared](float level) {
        // Keeps the loudest level since the last levels() call: readings of 0.2, 0.7 and 0.4 leave
        // 0.7.
        levels->levels.with([&](AudioLevels& current) { current.local = std::max(current.local, level); });
      },
      .write = [track = voice_track, packets = std::make_shared<AudioPacketizer>(voice_pt, voice_ssrc)](
                   common::Bytes payload) { return write_voice(track, packets, std::move(payload)); },
      .encode_failed = "[sfu] не смог закодировать кадр: ",
      .seal_failed = "[sfu] не смог зашифровать кадр: ",
  };
  AudioMixPath mix{shared->mixer, [levels = shared](const common::Uuid& user, float level) {
                     raise_peer_level(levels->levels, user, level);
                   }};
  auto started = co_await start_call_audio(settings, std::move(send), std::move(mix), controls);
  if (!started) co_return started;
  const auto executor = co_await boost::asio::this_coro::executor;
  async::spawn(executor, receive_remote_tracks(remote_tracks, shared));
  co_return started;
}

void SfuSession::set_key(const CallMediaKey& key) {
  // Whether a call has keys is decided in connect. A session made without one has no CallKeys, and
  // a key given here is ignored.
  if (shared->keys) shared->keys->set_epoch_key(key.epoch, key.key, key.members, crypto::sframe::now_ms());
}

AudioLevels SfuSession::levels() {
  // Reading also resets. Both happen under one lock, so a level raised in between is not lost but
  // counts towards the next reading.
  return shared->levels.with([](AudioLevels& levels) { return std::exchange(levels, AudioLevels{}); });
}

std::vector<common::Uuid> SfuSession::recent_speakers(std::chrono::steady_clock::time_point now) {
  return recently_heard(*shared->last_heard, now);
}

}  // namespace tirna::core::calls

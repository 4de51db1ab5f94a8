#pragma once
// The backend's grip on the call room this device is in. Every operation is cheap and never
// waits: it flips a flag the room's media loops read, queues a command for the room task, or
// starts a short task (a marker, a saved volume).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "loop/inbox.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/playback_controls.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/crypto/signaling.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::backend {

struct RoomCommand {
  struct Leave {};
  std::variant<crypto::CallSignal, Leave> value;
};

// What the handle and the room task both see.
struct RoomShared {
  std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
  core::audio::PlaybackControls controls;
  std::shared_ptr<RoomVideos> videos = std::make_shared<RoomVideos>();
  std::shared_ptr<core::video::CaptureState> camera = core::video::CaptureState::create();
  std::shared_ptr<core::video::CaptureState> screen = core::video::CaptureState::create_screen();
  // 0 until the media session is built, then 1 (protected) or 2 (not protected).
  std::shared_ptr<std::atomic<std::uint8_t>> status = std::make_shared<std::atomic<std::uint8_t>>(0);
};

class RoomHandle {
 public:
  // `session` may be absent only where nothing saves volumes or sends markers (tests).
  RoomHandle(Inbox<RoomCommand> commands, RoomShared shared, std::shared_ptr<core::Session> session,
             common::Uuid conversation_id, platform::async::Executor executor);
  // The handle holds the only way in: dropping it makes the room leave.
  ~RoomHandle();
  RoomHandle(const RoomHandle&) = delete;
  RoomHandle& operator=(const RoomHandle&) = delete;

  const common::Uuid& conversation_id() const noexcept { return conversation_id_; }
  // Protected, not protected, or none while the media session is not built.
  std::optional<bool> status() const;
  // Whether leave() was asked (the room may still be leaving).
  bool leaving() const noexcept { return leaving_; }

  // Both are dropped once the room has ended.
  void deliver_signal(crypto::CallSignal signal);
  void leave();

  // Unmuting while deafened undeafens first; deafening mutes and undeafening restores the mute
  // state from before.
  void set_muted(bool muted);
  void set_deafened(bool deafened);
  // The values (not the cells) of the previous room of the same conversation.
  void inherit_audio_flags(const RoomHandle& previous);
  bool muted() const { return shared_.muted->load(); }
  bool deafened() const { return shared_.controls.deafened->load(); }

  // Switch the source and tell the conversation with a marker; no change sends nothing.
  void set_camera(bool on);
  void set_screen_share(bool sharing);
  // The gain at once, saved in the profile in the background.
  void set_peer_volume(const common::Uuid& user, float gain);

  const RoomShared& shared() const noexcept { return shared_; }

  // Set (or gone) once the room task has ended.
  void set_ended(platform::async::Watch ended) { ended_ = std::move(ended); }
  // Asks the room to leave and waits, at most `limit`, until it has closed its connections.
  platform::async::Task<void> leave_and_wait(std::chrono::steady_clock::duration limit);

 private:
  Inbox<RoomCommand> commands_;
  RoomShared shared_;
  bool muted_before_deafen_ = false;
  bool leaving_ = false;
  std::shared_ptr<core::Session> session_;
  common::Uuid conversation_id_;
  platform::async::Executor executor_;
  std::optional<core::audio::PeerVolumeSaver> volumes_;
  std::optional<platform::async::Watch> ended_;
};

}  // namespace tirna::backend

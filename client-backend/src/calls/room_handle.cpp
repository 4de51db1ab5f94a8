/*
 * Turns call controls into effects on a running room. Mute, deafen and volume changes are written
 * to cells shared with the room task, while signals and the request to leave go through its inbox.
 * Camera and screen changes switch the source and spawn a coroutine that sends the marker.
 */
#include "calls/room_handle.hpp"

#include "tirna/core/audio/markers.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;

// Takes the session pointer by value, so the spawned coroutine keeps the session alive even if the
// handle is gone before the marker is sent.
Task<void> send_marker(std::shared_ptr<core::Session> session, common::Uuid conversation_id, bool on, bool screen) {
  if (screen) {
    co_await core::audio::send_screen_share_marker(*session, conversation_id, on);
  } else {
    co_await core::audio::send_camera_marker(*session, conversation_id, on);
  }
}

}  // namespace

RoomHandle::RoomHandle(Inbox<RoomCommand> commands, RoomShared shared, std::shared_ptr<core::Session> session,
                       common::Uuid conversation_id, platform::async::Executor executor)
    : commands_(std::move(commands)),
      shared_(std::move(shared)),
      session_(std::move(session)),
      conversation_id_(conversation_id),
      executor_(std::move(executor)) {
  if (session_) volumes_.emplace(executor_, session_->store());
}

// Closing the inbox ends the commands, which the mesh room treats like a Leave.
RoomHandle::~RoomHandle() { commands_.close(); }

std::optional<bool> RoomHandle::status() const {
  switch (shared_.status->load()) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
  }
}

void RoomHandle::deliver_signal(crypto::CallSignal signal) { (void)commands_.push({std::move(signal)}); }

void RoomHandle::leave() {
  leaving_ = true;
  (void)commands_.push({RoomCommand::Leave{}});
}

Task<void> RoomHandle::leave_and_wait(std::chrono::steady_clock::duration limit) {
  leave();
  // Without a watch this returns right after asking. The result is dropped, so a caller can't tell
  // a timeout from a finished room.
  if (ended_) (void)co_await platform::async::with_timeout(ended_->wait(), limit);
}

void RoomHandle::set_muted(bool muted) {
  if (!muted && shared_.controls.deafened->load()) shared_.controls.deafened->store(false);
  shared_.muted->store(muted);
}

void RoomHandle::set_deafened(bool deafened) {
  // Repeating the same state must stop here: a second deafen would save the forced mute as the
  // user's own choice. From unmuted, deafening saves false and mutes, and undeafening puts false
  // back.
  if (deafened == shared_.controls.deafened->load()) return;
  if (deafened) {
    muted_before_deafen_ = shared_.muted->load();
    shared_.muted->store(true);
  } else {
    shared_.muted->store(muted_before_deafen_);
  }
  shared_.controls.deafened->store(deafened);
}

void RoomHandle::inherit_audio_flags(const RoomHandle& previous) {
  // Copied along with the flags, so undeafening in the new room restores the mute state chosen in
  // the old one.
  muted_before_deafen_ = previous.muted_before_deafen_;
  shared_.muted->store(previous.shared_.muted->load());
  shared_.controls.deafened->store(previous.shared_.controls.deafened->load());
}

void RoomHandle::set_camera(bool on) {
  if (shared_.camera->is_on() == on) return;
  shared_.camera->set_on(on);
  if (session_) platform::async::spawn(executor_, send_marker(session_, conversation_id_, on, false));
}

void RoomHandle::set_screen_share(bool sharing) {
  if (shared_.screen->is_on() == sharing) return;
  shared_.screen->set_on(sharing);
  if (session_) platform::async::spawn(executor_, send_marker(session_, conversation_id_, sharing, true));
}

void RoomHandle::set_peer_volume(const common::Uuid& user, float gain) {
  core::audio::set_peer_gain(*shared_.controls.gains, user, gain);
  // The gain takes effect even without a session; only saving it needs one.
  if (volumes_) volumes_->save(user, gain);
}

}  // namespace tirna::backend

/*
 * Starts a call room as a background coroutine and holds what both kinds of room share. spawn_room
 * builds the inbox, the wake and the shared cells, and gives them to the room task and to the
 * handle it returns. The task loads the saved volumes, lets media_join decide which kind of room
 * runs, and closes the inbox at the end. Progress reaches the backend as signals sent through
 * RoomLink, tagged with conversation and generation.
 */
#include "calls/room_task.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

#include "calls/mesh_room.hpp"
#include "calls/sfu_room.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/calls/media_join.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {

namespace async = platform::async;
using async::Task;

void RoomLink::started() const { (void)signals.push({BackendSignal::RoomStatus{conversation_id, generation}}); }

void RoomLink::update(std::vector<RoomParticipant> participants, float own_level) const {
  (void)signals.push({BackendSignal::RoomUpdate{std::move(participants), own_level, conversation_id, generation}});
}

void RoomLink::closed(std::optional<ShownText> reason) const {
  std::optional<core::AuthenticatedCallMode> chosen_mode;
  // Read before the reason is moved into the signal below. The mode is set only when the reason
  // holds a CallModeDowngrade.
  if (const auto* refused = reason ? reason->find<core::CallModeDowngrade>() : nullptr) chosen_mode = refused->mode;
  (void)signals.push({BackendSignal::RoomEnded{std::move(reason), conversation_id, generation, chosen_mode}});
}

std::shared_ptr<RoomHandle> spawn_room(std::shared_ptr<core::Session> session, common::Uuid conversation_id,
                                       std::vector<common::Uuid> present, RoomLink link,
                                       std::shared_ptr<MonotonicClock> clock, std::shared_ptr<const CallSetup> setup,
                                       async::Executor executor) {
  auto wake = std::make_shared<Wake>();
  Inbox<RoomCommand> commands(wake);
  RoomShared shared;
  // Captures the session weakly, so asking for a key after the session is gone gives an error. The
  // captures live in the function object, not in the coroutine, so that object must outlive the
  // task it returns.
  KeySource current_key = [session = std::weak_ptr<core::Session>(session), conversation_id](std::uint64_t sending)
      -> Task<common::Result<core::CallMediaKey>> {
    // Held across the await below, which keeps the session alive until the key has arrived.
    auto held = session.lock();
    if (!held) co_return common::fail("the session has ended");
    co_return co_await core::call_sframe_key(*held, conversation_id, sending);
  };
  auto signals_out = core::calls::conversation_signals(*session, conversation_id);
  // The setter goes to the room task and the watch to the handle, which is how leave_and_wait
  // learns that the room has ended.
  auto [finished, ended] = async::make_watch();
  // shared and commands are copied here because the handle needs them too; the copied pointers in
  // shared lead to the same cells. The session is also copied, and moved only into the handle.
  RoomTask room{session,          conversation_id,        std::move(present),     std::move(link),
                shared,           commands,               wake,                   std::move(clock),
                std::move(setup), std::move(current_key), std::move(signals_out),
                std::make_shared<async::WatchSetter>(std::move(finished))};
  async::spawn(executor, room_task(std::move(room)));
  auto handle = std::make_shared<RoomHandle>(std::move(commands), std::move(shared), std::move(session), conversation_id,
                                             std::move(executor));
  handle->set_ended(std::move(ended));
  return handle;
}

// Owns the RoomTask by value. The room coroutines take it by reference, which holds because they
// are awaited here.
Task<void> room_task(RoomTask room) {
  auto stored = co_await room.session->store().kv_get("peer_volumes");
  // Done before joining, so the saved gains are in place when playback starts. A failed read is
  // treated like having no saved volumes.
  core::audio::apply_stored_peer_volumes(*room.shared.controls.gains, stored ? *stored : std::nullopt);

  auto joined = co_await core::calls::media_join(*room.session, room.conversation_id, room.setup->network);
  // Three outcomes: an error ends the room with a reason, a value selects run_sfu_room, and an
  // empty result selects run_mesh_room.
  if (!joined) {
    room.link.closed(common::message_over("core-spawn-room-1", std::move(joined).error()));
  } else if (*joined) {
    co_await run_sfu_room(room, std::move(**joined));
  } else {
    co_await run_mesh_room(room);
  }
  // Later leaves and signals find the room gone.
  room.commands.close();
}

Task<void> check_key_epoch(RoomTask& room, const std::function<std::uint64_t()>& sending_epoch,
                           const std::function<void(const core::CallMediaKey&)>& install) {
  const std::uint64_t sending = sending_epoch();
  auto key = co_await room.current_key(sending);
  // A failed fetch keeps the current key, and the next check tries again. While sending with epoch
  // 5, a key of epoch 5 changes nothing and one of epoch 6 is installed.
  if (!key || key->epoch == sending) co_return;
  install(*key);
}

std::vector<RoomParticipant> participants_of(const RoomTask& room, const PresenceTable& presence,
                                             const std::vector<common::Uuid>& second,
                                             const std::unordered_map<common::Uuid, float>& levels,
                                             const std::function<bool(const common::Uuid&)>& active) {
  auto users = presence.present_users(room.clock->now());
  // Adds those who are linked but whose presence has gone stale, without listing anyone twice.
  for (const auto& user : second) {
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
  }
  // Presence comes in hash table order, so sorting keeps participants from changing places between
  // updates.
  std::ranges::sort(users);
  std::vector<RoomParticipant> participants;
  participants.reserve(users.size());
  for (const auto& user : users) {
    // A user without a measured level is still listed, at 0.
    const auto level = levels.find(user);
    participants.push_back({user, level == levels.end() ? 0.0f : level->second,
                            core::audio::peer_gain(*room.shared.controls.gains, user), active(user)});
  }
  return participants;
}

}  // namespace tirna::backend

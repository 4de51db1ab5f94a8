#pragma once
// The room task: everything a call room does, one step at a time on the backend's runtime. It
// loads the saved volumes, joins the node's media server (or, without one, runs the call as a
// mesh of direct links), and reports to the loop: that it started, its participants every
// 300 ms, and once that it closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calls/presence_table.hpp"
#include "calls/room_handle.hpp"
#include "loop/signals.hpp"
#include "loop/wake.hpp"
#include "tirna/backend/call_setup.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/call_media_key.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::backend {

// The room's reports to the loop, tagged with its conversation and generation; a report the
// ended loop can no longer take is dropped.
struct RoomLink {
  SignalSender signals;
  common::Uuid conversation_id;
  std::uint64_t generation = 0;

  void started() const;
  void update(std::vector<RoomParticipant> participants, float own_level) const;
  // A reason carrying CallModeDowngrade also gives the loop the members' note.
  void closed(std::optional<ShownText> reason) const;
};

// The current epoch key of the conversation's group, with its members unless its epoch is the one
// given, which the call sends with (tests replace it).
using KeySource = std::function<platform::async::Task<common::Result<core::CallMediaKey>>(std::uint64_t)>;

struct RoomTask {
  std::shared_ptr<core::Session> session;
  common::Uuid conversation_id;
  std::vector<common::Uuid> present;  // present in the call when the room was made
  RoomLink link;
  RoomShared shared;
  Inbox<RoomCommand> commands;
  std::shared_ptr<Wake> wake;
  std::shared_ptr<MonotonicClock> clock;
  std::shared_ptr<const CallSetup> setup;
  KeySource current_key;
  // Sends a call signal to the conversation (tests replace it).
  core::calls::SignalSender signals_out;
  // Dropped when the task ends, which tells the handle's ended() that the room has closed.
  std::shared_ptr<platform::async::WatchSetter> finished = nullptr;
};

// Starts the room task on `executor` and gives its handle at once.
std::shared_ptr<RoomHandle> spawn_room(std::shared_ptr<core::Session> session, common::Uuid conversation_id,
                                       std::vector<common::Uuid> present, RoomLink link,
                                       std::shared_ptr<MonotonicClock> clock, std::shared_ptr<const CallSetup> setup,
                                       platform::async::Executor executor);

platform::async::Task<void> room_task(RoomTask room);

// The running room's check of the media key: in a protected call, on every update tick, the
// group's current epoch key is read and installed when its epoch differs from the one the call
// sends with. A failed read is tried again at the next tick.
platform::async::Task<void> check_key_epoch(RoomTask& room, const std::function<std::uint64_t()>& sending_epoch,
                                            const std::function<void(const core::CallMediaKey&)>& install);

// The participant list of one update: the present users, then those of `second` not among them,
// ascending by their bytes, with their levels and gains; `active` says who is active.
std::vector<RoomParticipant> participants_of(const RoomTask& room, const PresenceTable& presence,
                                             const std::vector<common::Uuid>& second,
                                             const std::unordered_map<common::Uuid, float>& levels,
                                             const std::function<bool(const common::Uuid&)>& active);

}  // namespace tirna::backend

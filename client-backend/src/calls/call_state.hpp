#pragma once
// What the loop keeps about calls between commands: who announced presence in which
// conversation's room and when, the lists last published to the window, and the room this device
// is in. Only the loop and what it awaits touch it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "calls/room_handle.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::backend {

class EventSink;

// A presence at most this old still counts.
inline constexpr std::chrono::seconds kFreshPresence{20};

struct CallState {
  using Instant = std::chrono::steady_clock::time_point;
  std::map<common::Uuid, std::unordered_map<common::Uuid, Instant>> peer_presence;
  std::map<common::Uuid, std::vector<common::Uuid>> published_presence;
  std::unordered_map<common::Uuid, Instant> own_presence;
  std::shared_ptr<RoomHandle> room;
  std::uint64_t room_generation = 0;
  // A join asked while the room of the same conversation was still leaving: made once it ended.
  std::optional<common::Uuid> join_after_end;
};

// The users of `presence` fresh at `now` (exactly 20 s old still is), ascending by their bytes.
std::vector<common::Uuid> fresh_users(const std::unordered_map<common::Uuid, CallState::Instant>& presence,
                                      CallState::Instant now);

// Another device of the account was heard in the conversation's room less than 20 whole seconds
// before `now`: this device may not join it.
bool own_device_in_room(const CallState& call, const common::Uuid& conversation_id, CallState::Instant now);

// For every conversation of peer_presence whose fresh list differs from the one published last,
// publishes it (RecentUsers) and keeps it; an empty list is published once.
void sort_conversation_users(CallState& call, const EventSink& events, CallState::Instant now);

}  // namespace tirna::backend

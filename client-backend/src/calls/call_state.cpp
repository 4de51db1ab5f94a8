/*
 * Turns presence times into sorted user lists and sends the window a conversation's list only when
 * it differs from the last one sent.
 */
#include "calls/call_state.hpp"

#include <algorithm>

#include "loop/event_sink.hpp"

namespace tirna::backend {

std::vector<common::Uuid> fresh_users(const std::unordered_map<common::Uuid, CallState::Instant>& presence,
                                      CallState::Instant now) {
  std::vector<common::Uuid> users;
  for (const auto& [user, seen] : presence) {
    // A time at or after now counts as fresh.
    if (now <= seen || now - seen <= kFreshPresence) users.push_back(user);
  }
  // Hash map order is arbitrary; without sorting, the same users could compare as a changed list
  // and be published again.
  std::ranges::sort(users);
  return users;
}

bool own_device_in_room(const CallState& call, const common::Uuid& conversation_id, CallState::Instant now) {
  const auto seen = call.own_presence.find(conversation_id);
  // Fractions are dropped: 19.9 s becomes 19 and still blocks, 20.0 s no longer does, whereas
  // fresh_users keeps exactly 20 s.
  return seen != call.own_presence.end() && std::chrono::floor<std::chrono::seconds>(now - seen->second) < kFreshPresence;
}

void sort_conversation_users(CallState& call, const EventSink& events, CallState::Instant now) {
  for (const auto& [conversation, presence] : call.peer_presence) {
    auto users = fresh_users(presence, now);
    auto published = call.published_presence.find(conversation);
    if (published != call.published_presence.end() && published->second == users) continue;
    call.published_presence.insert_or_assign(conversation, users);
    events.send(BackendEvent::RecentUsers{std::move(users), conversation});
  }
}

}  // namespace tirna::backend

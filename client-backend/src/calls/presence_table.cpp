/*
 * Keeps the last time each user was seen and judges freshness by the limit shared with the call
 * state.
 */
#include "calls/presence_table.hpp"

#include "calls/call_state.hpp"

namespace tirna::backend {
namespace {

bool fresh(PresenceTable::Instant seen, PresenceTable::Instant now) { return now <= seen || now - seen <= kFreshPresence; }

}  // namespace

bool PresenceTable::mark_present(const common::Uuid& user, Instant now) {
  // An existing entry keeps its old time here, so it can be judged before being overwritten. Seen
  // at 0 s and again at 25 s gives false, like a first sighting.
  auto [entry, added] = seen_.try_emplace(user, now);
  const bool was_present = !added && fresh(entry->second, now);
  entry->second = now;
  return was_present;
}

void PresenceTable::remove(const common::Uuid& user) { seen_.erase(user); }

std::vector<common::Uuid> PresenceTable::present_users(Instant now) const {
  std::vector<common::Uuid> users;
  for (const auto& [user, seen] : seen_) {
    if (fresh(seen, now)) users.push_back(user);
  }
  return users;
}

}  // namespace tirna::backend

#pragma once
// Who has shown presence in one running room, and when (on the backend's monotonic clock).
// Entries are never pruned by age; only a Leave removes one.

#include <chrono>
#include <unordered_map>
#include <vector>

#include "tirna/common/uuid.hpp"

namespace tirna::backend {

class PresenceTable {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Stores `now` for the user; whether the user was already present at most 20 s before it.
  bool mark_present(const common::Uuid& user, Instant now);
  void remove(const common::Uuid& user);
  // The users seen at most 20 s before `now` (exactly 20 s still counts), in table order.
  std::vector<common::Uuid> present_users(Instant now) const;

 private:
  std::unordered_map<common::Uuid, Instant> seen_;
};

}  // namespace tirna::backend

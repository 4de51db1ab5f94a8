/*
 * Keeps a set of noted ids per conversation, with one mutex held around each access.
 */
#include "tirna/core/session/own_posts.hpp"

namespace tirna::core {

void OwnPosts::note(const common::Uuid& conversation_id, std::int64_t id) {
  std::lock_guard held(mutex_);
  ids_[conversation_id].insert(id);
}

bool OwnPosts::contains(const common::Uuid& conversation_id, std::int64_t id) const {
  std::lock_guard held(mutex_);
  const auto found = ids_.find(conversation_id);
  return found != ids_.end() && found->second.contains(id);
}

void OwnPosts::forget_through(const common::Uuid& conversation_id, std::int64_t last_seen) {
  std::lock_guard held(mutex_);
  const auto found = ids_.find(conversation_id);
  if (found == ids_.end()) return;
  auto& ids = found->second;
  // Ids up to and including last_seen go: from {3, 5, 8} with 5, only 8 stays.
  ids.erase(ids.begin(), ids.upper_bound(last_seen));
  // An emptied set is removed, so the map holds no entry for a conversation with nothing left.
  if (ids.empty()) ids_.erase(found);
}

}  // namespace tirna::core

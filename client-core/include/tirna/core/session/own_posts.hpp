#pragma once
// The ids the node gave this device's own posts (messages and commits), per conversation, until
// the conversation's last-seen id has passed them. A fetch hands none of them to the MLS layer:
// the device that sent a message cannot decrypt it, having spent the key it was sent under.
//
// Behind a blocking mutex, held for one look-up or change.

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

class OwnPosts {
 public:
  void note(const common::Uuid& conversation_id, std::int64_t id);
  bool contains(const common::Uuid& conversation_id, std::int64_t id) const;
  // Forgets the ids up to `last_seen`: no fetch asks for them again.
  void forget_through(const common::Uuid& conversation_id, std::int64_t last_seen);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<common::Uuid, std::set<std::int64_t>> ids_;
};

}  // namespace tirna::core

/*
 * Keeps a call's current epoch key, the ring of keys for opening, and the map from leaf to user,
 * all behind one mutex. set_epoch_key replaces them under a single lock, so open does not pair a
 * new key with an old member list.
 */
#include "tirna/core/video/call_keys.hpp"

namespace tirna::core::video {

CallKeys::CallKeys(std::uint64_t epoch, common::ByteView key, CallMembers members)
    : ring_(epoch, key),
      current_{epoch, common::SecretBytes(key.begin(), key.end()), members.own_leaf},
      leaf_users_(std::move(members.leaf_users)) {}

EpochKey CallKeys::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void CallKeys::set_epoch_key(std::uint64_t epoch, common::ByteView key, CallMembers members, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  crypto::sframe::set_epoch_key(ring_, epoch, key, now);
  current_ = {epoch, common::SecretBytes(key.begin(), key.end()), members.own_leaf};
  leaf_users_ = std::move(members.leaf_users);
}

common::Result<common::Bytes> CallKeys::seal(crypto::SframeSender& sender, common::ByteView frame) {
  // A copy, so sealing runs outside the lock and uses one matching epoch, key and leaf even if the
  // epoch changes meanwhile.
  const EpochKey key = current();
  // A new epoch can move this member to another leaf. The sender is rebuilt in place with its low
  // byte kept: id 0x0502 passes on 0x02.
  if (sender.leaf() != key.own_leaf) {
    sender = crypto::SframeSender::for_leaf(key.own_leaf, static_cast<std::uint8_t>(sender.sender_id() & 0xFF));
  }
  return crypto::sframe::seal(sender, key.epoch, key.key, frame);
}

std::optional<common::Bytes> CallKeys::open(const common::Uuid& sender, common::ByteView protected_frame,
                                            std::uint64_t now) {
  const auto leaf = crypto::sframe::sender_leaf(protected_frame);
  if (!leaf) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The frame's leaf must belong to the user it is said to come from, or one member's frame could
  // pass as another's.
  const auto owner = leaf_users_.find(*leaf);
  if (owner == leaf_users_.end() || owner->second != sender) return std::nullopt;
  return crypto::sframe::open(ring_, protected_frame, now);
}

}  // namespace tirna::core::video

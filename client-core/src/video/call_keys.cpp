#include "tirna/core/video/call_keys.hpp"

namespace tirna::core::video {

CallKeys::CallKeys(std::uint64_t epoch, common::ByteView key)
    : ring_(epoch, key), current_{epoch, common::SecretBytes(key.begin(), key.end())} {}

EpochKey CallKeys::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void CallKeys::set_epoch_key(std::uint64_t epoch, common::ByteView key, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  crypto::sframe::set_epoch_key(ring_, epoch, key, now);
  current_ = {epoch, common::SecretBytes(key.begin(), key.end())};
}

std::optional<common::Bytes> CallKeys::open(common::ByteView protected_frame, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  return crypto::sframe::open(ring_, protected_frame, now);
}

}  // namespace tirna::core::video

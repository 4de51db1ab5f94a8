#pragma once
// The SFrame keys of one protected call as its media threads and tasks share them: the current
// epoch and key that the encoding threads seal with, the own leaf their sender ids name, the key
// ring the receive tasks open with, and which user each leaf of the epoch's group belongs to, so
// that a frame counts as a participant's only when its sender id names one of that user's leaves.
// Each operation holds the lock ("KeyRing") only for its copy or its one frame.

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/crypto/sframe.hpp"

namespace tirna::core::video {

// The members of one epoch as the call sees them.
struct CallMembers {
  std::uint32_t own_leaf = 0;
  std::unordered_map<std::uint32_t, common::Uuid> leaf_users = {};
};

struct EpochKey {
  std::uint64_t epoch;
  common::SecretBytes key;
  std::uint32_t own_leaf = 0;
};

class CallKeys {
 public:
  CallKeys(std::uint64_t epoch, common::ByteView key, CallMembers members);

  // A copy of the current epoch, key and own leaf, taken under the lock.
  EpochKey current() const;
  // Installs a new epoch key with its members; the key it replaces keeps opening frames for a
  // while (`now` in ms of sframe::now_ms).
  void set_epoch_key(std::uint64_t epoch, common::ByteView key, CallMembers members, std::uint64_t now);
  // Seals one frame with the current key; `sender` is first renewed, keeping its tag, when its id
  // does not name the own leaf.
  common::Result<common::Bytes> seal(crypto::SframeSender& sender, common::ByteView frame);
  // The payload of a protected frame of `sender`, or nothing when it does not open or its sender id
  // names a leaf that is not one of that user's.
  std::optional<common::Bytes> open(const common::Uuid& sender, common::ByteView protected_frame, std::uint64_t now);

 private:
  mutable std::mutex mutex_;
  crypto::KeyRing ring_;
  EpochKey current_;
  std::unordered_map<std::uint32_t, common::Uuid> leaf_users_;
};

}  // namespace tirna::core::video

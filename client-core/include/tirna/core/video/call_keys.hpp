#pragma once
// The SFrame keys of one protected call as its media threads and tasks share them: the current
// epoch and key that the encoding threads seal with, and the key ring the receive tasks open
// with. Each operation holds the lock ("KeyRing") only for its copy or its one frame.

#include <cstdint>
#include <mutex>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/crypto/sframe.hpp"

namespace tirna::core::video {

struct EpochKey {
  std::uint64_t epoch;
  common::SecretBytes key;
};

class CallKeys {
 public:
  CallKeys(std::uint64_t epoch, common::ByteView key);

  // A copy of the current epoch and key, taken under the lock.
  EpochKey current() const;
  // Installs a new epoch key; the one it replaces keeps opening frames for a while (`now` in ms
  // of sframe::now_ms).
  void set_epoch_key(std::uint64_t epoch, common::ByteView key, std::uint64_t now);
  // The payload of a protected frame, or nothing when it does not open.
  std::optional<common::Bytes> open(common::ByteView protected_frame, std::uint64_t now);

 private:
  mutable std::mutex mutex_;
  crypto::KeyRing ring_;
  EpochKey current_;
};

}  // namespace tirna::core::video

#pragma once
// Protection of call media frames: a sealing state per outgoing stream (`SframeSender`), a
// receiving state per call (`KeyRing`), and the per-sender key both derive from an epoch key.
//
// Protected frame: format byte 2, epoch (8 bytes), sender id (8), counter (4), all big-endian,
// then the AES-128-GCM ciphertext and its 16-byte tag; the 21 header bytes are the AAD.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/aes_gcm.hpp"

namespace tirna::crypto {

class SframeSender;
class KeyRing;

namespace sframe {

inline constexpr std::uint8_t kFormat = 2;
inline constexpr std::size_t kHeaderSize = 21;
inline constexpr std::size_t kOverhead = kHeaderSize + AesGcmKey::kTagSize;
inline constexpr std::uint8_t kScreenShareTag = 1;
inline constexpr std::uint8_t kCameraTag = 2;
// How long frames of the epoch before the current one still open after a change.
inline constexpr std::uint64_t kPreviousEpochMs = 10'000;
// Prepared receiver keys kept at most; the cache is emptied before it would grow beyond.
inline constexpr std::size_t kCacheLimit = 256;
// A sender id tied to a member's MLS leaf carries the leaf index in its top 24 bits, above 32
// random bits and the source tag, so that receivers can tell whose leaf sent a frame.
inline constexpr std::uint32_t kMaxLeaf = 0xFFFFFF;

// Milliseconds since a process-wide start instant on the monotonic clock (taken on first use):
// the `now` of set_epoch_key and open.
std::uint64_t now_ms();

// Seals one frame under the sender's key for `epoch`; the counter advances by one.
common::Result<common::Bytes> seal(SframeSender& sender, std::uint64_t epoch, common::ByteView epoch_key,
                                   common::ByteView frame);
// The frame, or nothing when it cannot be opened (bad format, unknown or expired epoch, bad tag).
std::optional<common::Bytes> open(KeyRing& ring, common::ByteView protected_frame, std::uint64_t now);
// Installs the key of a new epoch; the replaced one stays usable for ten seconds. Given the
// current epoch number with another key (the epoch was made again after a rollback), the key is
// replaced and that epoch's cached sender keys are dropped.
void set_epoch_key(KeyRing& ring, std::uint64_t epoch, common::ByteView epoch_key, std::uint64_t now);
// HKDF-SHA256 of the epoch key with the sender-key label and the sender id, prepared for AES-128-GCM.
common::Result<AesGcmKey> derive_sender_key(common::ByteView epoch_key, std::uint64_t sender_id);
// The source tag (byte 16) of a protected frame.
std::optional<std::uint8_t> sender_tag(common::ByteView protected_frame);
// The leaf index a protected frame's sender id names (its top 24 bits).
std::optional<std::uint32_t> sender_leaf(common::ByteView protected_frame);

}  // namespace sframe

// Sealing state of one outgoing media stream; owned by one send loop.
class SframeSender {
 public:
  // A random sender id.
  SframeSender();
  // A random sender id whose last byte is `tag`.
  static SframeSender with_tag(std::uint8_t tag);
  // A sender id naming `leaf` (at most kMaxLeaf) with `tag` as its last byte; a renewed id keeps both.
  static SframeSender for_leaf(std::uint32_t leaf, std::uint8_t tag);

  std::uint64_t sender_id() const noexcept { return sender_id_; }
  // The leaf a for_leaf id names; none for a random one.
  std::optional<std::uint32_t> leaf() const noexcept;

 private:
  friend common::Result<common::Bytes> sframe::seal(SframeSender&, std::uint64_t, common::ByteView,
                                                    common::ByteView);
  friend struct SframeSenderProbe;  // lets tests reach the end of the counter

  std::uint64_t sender_id_;
  std::uint64_t kept_bits_ = 0xFF;  // what a renewed id keeps: the tag, and the leaf of a leaf's id
  std::uint32_t counter_ = 0;
  std::optional<std::pair<std::uint64_t, AesGcmKey>> cached_;
};

// Receiving state of one call, shared by its receive loops under one mutex.
class KeyRing {
 public:
  KeyRing(std::uint64_t epoch, common::ByteView epoch_key);

  std::uint64_t current_epoch() const noexcept { return current_.number; }
  std::size_t cached_keys() const noexcept { return cache_.size(); }

 private:
  friend std::optional<common::Bytes> sframe::open(KeyRing&, common::ByteView, std::uint64_t);
  friend void sframe::set_epoch_key(KeyRing&, std::uint64_t, common::ByteView, std::uint64_t);

  struct Epoch {
    std::uint64_t number;
    common::SecretBytes key;
  };
  Epoch current_;
  std::optional<Epoch> previous_;
  std::uint64_t previous_until_ = 0;
  std::map<std::pair<std::uint64_t, std::uint64_t>, AesGcmKey> cache_;  // (epoch, sender id)
};

}  // namespace tirna::crypto

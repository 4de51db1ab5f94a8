/*
 * Encrypts frames with AES-GCM under a key derived for one sender in one epoch. seal writes a
 * clear header of format byte, epoch, sender id and frame counter, then the ciphertext and tag;
 * the header is authenticated too, and its counter makes the nonce. open reads epoch and sender id
 * back from that header, picks the epoch key from the KeyRing and derives the same sender key,
 * keeping it cached for later frames. set_epoch_key moves the ring on and leaves the former epoch
 * usable for a limited time.
 */
#include "tirna/crypto/sframe.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "tirna/common/message_error.hpp"
#include "tirna/crypto/labels.hpp"

namespace tirna::crypto {
namespace {

using common::ByteView;
using common::Bytes;

std::uint64_t random_id() {
  std::uint64_t id = 0;
  randombytes_buf(&id, sizeof id);
  return id;
}

void put_be(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

std::uint64_t get_be(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

// Nonce: eight zero bytes and the four counter bytes of the header.
std::array<std::uint8_t, AesGcmKey::kNonceSize> nonce_of(const std::uint8_t* counter) {
  std::array<std::uint8_t, AesGcmKey::kNonceSize> nonce{};
  std::copy(counter, counter + 4, nonce.begin() + 8);
  return nonce;
}

}  // namespace

namespace sframe {

// Milliseconds since the first call, which itself returns about 0. The steady clock does not
// follow changes of the system time, so deadlines counted on it hold, but the values mean nothing
// in another process.
std::uint64_t now_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

common::Result<AesGcmKey> derive_sender_key(ByteView epoch_key, std::uint64_t sender_id) {
  std::array<std::uint8_t, labels::kSframeSenderKey.size() + 8> info{};
  std::copy(labels::kSframeSenderKey.begin(), labels::kSframeSenderKey.end(), info.begin());
  // The sender id in the info gives each sender its own key under the shared epoch key, so equal
  // counters of two senders do not reuse a nonce under one key.
  put_be(info.data() + labels::kSframeSenderKey.size(), sender_id, 8);
  std::array<std::uint8_t, 32> zero_salt{};

  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  EVP_KDF_free(kdf);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(epoch_key.data()),
                                        epoch_key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, zero_salt.data(), zero_salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  common::SecretBytes key(16);
  const bool derived = ctx != nullptr && EVP_KDF_derive(ctx, key.data(), key.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!derived) return common::fail("HKDF-SHA256 failed");
  return AesGcmKey::create(key);
}

// The last byte of the big-endian sender id at bytes 9 to 16, thus its low eight bits. Nothing is
// decrypted here, so the value is unauthenticated until open succeeds.
std::optional<std::uint8_t> sender_tag(ByteView protected_frame) {
  if (protected_frame.size() < kHeaderSize || protected_frame[0] != kFormat) return std::nullopt;
  return protected_frame[16];
}

// The top 24 bits of the sender id: header bytes 00 01 02 at 9 to 11 give 258.
std::optional<std::uint32_t> sender_leaf(ByteView protected_frame) {
  if (protected_frame.size() < kHeaderSize || protected_frame[0] != kFormat) return std::nullopt;
  return (std::uint32_t{protected_frame[9]} << 16) | (std::uint32_t{protected_frame[10]} << 8) | protected_frame[11];
}

common::Result<Bytes> seal(SframeSender& sender, std::uint64_t epoch, ByteView epoch_key, ByteView frame) {
  // A counter may not repeat under one key, since that would repeat a GCM nonce. Before it could
  // wrap, the sender takes a new random id, hence a new key, and starts again from 0; the bits in
  // kept_bits_ survive the change.
  if (sender.counter_ == std::numeric_limits<std::uint32_t>::max()) {
    sender.sender_id_ = (random_id() & ~sender.kept_bits_) | (sender.sender_id_ & sender.kept_bits_);
    sender.counter_ = 0;
    sender.cached_.reset();
  }
  if (!sender.cached_ || sender.cached_->first != epoch) {
    auto key = derive_sender_key(epoch_key, sender.sender_id_);
    if (!key) return common::fail(common::message_error("crypto-sframe-seal-1"));
    sender.cached_.emplace(epoch, std::move(*key));
  }
  // Checked before the counter moves, so an oversized frame uses up no counter value.
  if (frame.size() > AesGcmKey::kMaxPlaintext) return common::fail(common::message_error("crypto-sframe-seal-2"));
  const std::uint32_t counter = sender.counter_++;

  Bytes out(kHeaderSize + frame.size() + AesGcmKey::kTagSize);
  out[0] = kFormat;
  put_be(&out[1], epoch, 8);
  put_be(&out[9], sender.sender_id_, 8);
  put_be(&out[17], counter, 4);
  const auto nonce = nonce_of(&out[17]);
  if (!sender.cached_->second.seal(nonce, ByteView(out).first(kHeaderSize), frame, out.data() + kHeaderSize)) {
    return common::fail(common::message_error("crypto-sframe-seal-2"));
  }
  return out;
}

std::optional<Bytes> open(KeyRing& ring, ByteView protected_frame, std::uint64_t now) {
  if (protected_frame.size() < kHeaderSize || protected_frame[0] != kFormat) return std::nullopt;
  const std::uint64_t epoch = get_be(&protected_frame[1], 8);
  const std::uint64_t sender_id = get_be(&protected_frame[9], 8);
  const common::SecretBytes* epoch_key = nullptr;
  if (epoch == ring.current_.number) {
    epoch_key = &ring.current_.key;
  } else if (ring.previous_ && epoch == ring.previous_->number && now < ring.previous_until_) {
    epoch_key = &ring.previous_->key;
  } else {
    return std::nullopt;
  }
  // Must come before the subtraction of kTagSize below, which would wrap around for a frame too
  // short to hold a tag.
  if (protected_frame.size() < kOverhead) return std::nullopt;

  const ByteView header = protected_frame.first(kHeaderSize);
  const ByteView sealed = protected_frame.subspan(kHeaderSize);
  const auto nonce = nonce_of(&protected_frame[17]);
  Bytes frame(sealed.size() - AesGcmKey::kTagSize);
  const auto slot = std::make_pair(epoch, sender_id);
  if (auto it = ring.cache_.find(slot); it != ring.cache_.end()) {
    if (!it->second.open(nonce, header, sealed, frame.data())) return std::nullopt;
    return frame;
  }
  auto key = derive_sender_key(*epoch_key, sender_id);
  if (!key || !key->open(nonce, header, sealed, frame.data())) return std::nullopt;
  // A key is cached only after a frame has opened under it, so frames with made-up sender ids
  // cannot push out working keys. At the limit the whole cache is dropped, and each sender's key
  // is derived again on its next frame.
  if (ring.cache_.size() >= kCacheLimit) ring.cache_.clear();
  ring.cache_.emplace(slot, std::move(*key));
  return frame;
}

void set_epoch_key(KeyRing& ring, std::uint64_t epoch, ByteView epoch_key, std::uint64_t now) {
  if (epoch == ring.current_.number) {
    if (std::equal(epoch_key.begin(), epoch_key.end(), ring.current_.key.begin(), ring.current_.key.end())) return;
    // The epoch was made again with another key: frames under the old one can no longer be valid.
    ring.current_.key.assign(epoch_key.begin(), epoch_key.end());
    std::erase_if(ring.cache_, [epoch](const auto& entry) { return entry.first.first == epoch; });
    return;
  }
  ring.previous_ = std::move(ring.current_);
  ring.current_ = {epoch, common::SecretBytes(epoch_key.begin(), epoch_key.end())};
  // Saturates instead of wrapping, because a wrapped deadline would lie in the past and shut out
  // the previous epoch at once.
  ring.previous_until_ = now > std::numeric_limits<std::uint64_t>::max() - kPreviousEpochMs
                             ? std::numeric_limits<std::uint64_t>::max()
                             : now + kPreviousEpochMs;
  const std::uint64_t previous = ring.previous_->number;
  std::erase_if(ring.cache_, [epoch, previous](const auto& entry) {
    return entry.first.first != epoch && entry.first.first != previous;
  });
}

}  // namespace sframe

SframeSender::SframeSender() : sender_id_(random_id()) {}

SframeSender SframeSender::with_tag(std::uint8_t tag) {
  SframeSender sender;
  sender.sender_id_ = (sender.sender_id_ & ~std::uint64_t{0xFF}) | tag;
  return sender;
}

namespace {
constexpr int kLeafShift = 40;
constexpr std::uint64_t kLeafBits = std::uint64_t{sframe::kMaxLeaf} << kLeafShift;
}  // namespace

SframeSender SframeSender::for_leaf(std::uint32_t leaf, std::uint8_t tag) {
  SframeSender sender;
  sender.kept_bits_ = kLeafBits | 0xFF;
  // The leaf goes into the bits from 40 up, the tag into the low eight, and random bits fill the
  // rest. Leaf bits outside kMaxLeaf are masked off, not refused.
  sender.sender_id_ = (sender.sender_id_ & ~sender.kept_bits_) |
                      ((std::uint64_t{leaf} << kLeafShift) & kLeafBits) | tag;
  return sender;
}

std::optional<std::uint32_t> SframeSender::leaf() const noexcept {
  // kept_bits_ tells whether the id carries a leaf; without this test the random top bits of other
  // ids would pass for one.
  if ((kept_bits_ & kLeafBits) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(sender_id_ >> kLeafShift);
}

KeyRing::KeyRing(std::uint64_t epoch, common::ByteView epoch_key)
    : current_{epoch, common::SecretBytes(epoch_key.begin(), epoch_key.end())} {}

}  // namespace tirna::crypto

#pragma once
// A prepared AES-GCM key (AES-128 or AES-256, 12-byte nonce, 16-byte tag): the key schedule
// and the GCM hash key are computed once and reused for every message under the key.

#include <cstdint>
#include <memory>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

struct evp_cipher_ctx_st;

namespace tirna::crypto {

class AesGcmKey {
 public:
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;
  // The most plaintext one nonce may protect (NIST SP 800-38D): 2^36 - 32 bytes.
  static constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

  // A key of 16 or 32 bytes.
  static common::Result<AesGcmKey> create(common::ByteView key);

  // Writes the ciphertext then the tag (plaintext.size() + 16 bytes) to `out`; false on failure.
  bool seal(common::ByteView nonce, common::ByteView aad, common::ByteView plaintext, std::uint8_t* out);
  // Writes the plaintext (sealed.size() - 16 bytes) to `out`; false when the tag does not match.
  bool open(common::ByteView nonce, common::ByteView aad, common::ByteView sealed, std::uint8_t* out);

  // Opening a message that arrives in pieces: begin, then update with each piece of ciphertext
  // (its plaintext is written to `out` but is not authentic until verify), then verify the tag.
  bool begin_open(common::ByteView nonce, common::ByteView aad);
  bool update(common::ByteView input, std::uint8_t* out);
  bool verify(common::ByteView tag);

 private:
  struct Free {
    void operator()(evp_cipher_ctx_st* ctx) const noexcept;
  };
  explicit AesGcmKey(evp_cipher_ctx_st* ctx) : ctx_(ctx) {}
  bool begin(bool encrypt, common::ByteView nonce, common::ByteView aad);
  std::unique_ptr<evp_cipher_ctx_st, Free> ctx_;
};

}  // namespace tirna::crypto

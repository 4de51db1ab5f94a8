// expand_message_xmd (RFC 9380 section 5.3.1) instantiated with SHA-512.
#include <sodium.h>

#include <array>
#include <cstdint>

#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::platform::oprf {
namespace {

constexpr std::size_t kHashSize = crypto_hash_sha512_BYTES;  // b_in_bytes
// SHA-512 works on 128-byte blocks, twice its 64-byte output.
constexpr std::size_t kBlockSize = 128;                       // s_in_bytes

// Wipes the hash state when it goes out of scope: it holds secret input.
struct Sha512 {
  crypto_hash_sha512_state state;
  Sha512() { crypto_hash_sha512_init(&state); }
  ~Sha512() { sodium_memzero(&state, sizeof state); }
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void update(ByteView data) { crypto_hash_sha512_update(&state, data.data(), data.size()); }
  void update_byte(std::uint8_t b) { crypto_hash_sha512_update(&state, &b, 1); }
  void final(std::uint8_t* out) { crypto_hash_sha512_final(&state, out); }
};

}  // namespace

Result<SecretBytes> expand_message_xmd(ByteView message, ByteView dst, std::size_t length) {
  // Rounds up: 32 bytes need (32 + 63) / 64 = 1 block, 128 need 2. For a length near the type's
  // maximum the sum wraps to a small count, which the separate length test below catches.
  const std::size_t blocks = (length + kHashSize - 1) / kHashSize;
  // The block number and the DST size are each hashed as one byte, hence 255 for both.
  if (blocks > 255 || length > 65535 || dst.size() > 255) {
    return common::fail("expand_message_xmd: length or DST too long");
  }
  const std::array<std::uint8_t, 2> length_bytes{static_cast<std::uint8_t>(length >> 8),
                                                 static_cast<std::uint8_t>(length)};
  const auto dst_size = static_cast<std::uint8_t>(dst.size());
  const std::array<std::uint8_t, kBlockSize> zero_pad{};

  SecretBytes b0(kHashSize);
  {
    Sha512 h;
    // A full block of zeros comes first, so the message starts in the hash's second block.
    h.update(zero_pad);
    h.update(message);
    h.update(length_bytes);
    h.update_byte(0);
    h.update(dst);
    h.update_byte(dst_size);
    h.final(b0.data());
  }

  SecretBytes out(blocks * kHashSize);
  SecretBytes chained(kHashSize);
  for (std::size_t i = 1; i <= blocks; ++i) {
    std::uint8_t* bi = out.data() + (i - 1) * kHashSize;
    // Points into `out`, which keeps its full size until the loop ends. Block 1 has no predecessor
    // and hashes b0 alone; block 2 hashes b0 XOR block 1.
    const std::uint8_t* previous = i == 1 ? nullptr : bi - kHashSize;
    for (std::size_t k = 0; k < kHashSize; ++k) {
      chained[k] = previous ? static_cast<std::uint8_t>(b0[k] ^ previous[k]) : b0[k];
    }
    Sha512 h;
    h.update(chained);
    h.update_byte(static_cast<std::uint8_t>(i));
    h.update(dst);
    h.update_byte(dst_size);
    h.final(bi);
  }
  // Drops the unused tail of the last block, such as 32 of 64 bytes for a length of 32.
  out.resize(length);
  return out;
}

}  // namespace tirna::platform::oprf

// SHA-256, HMAC-SHA256 and HKDF-SHA256 over libsodium.

#include <sodium.h>

#include <algorithm>

#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::hpke {
namespace {

// libsodium's prototypes declare their pointers non-null even for empty input.
const std::uint8_t* data_of(ByteView bytes) {
  // Static, so that its address stays valid after the return. It is passed along with length 0, so
  // its value doesn't matter.
  static constexpr std::uint8_t none = 0;
  return bytes.empty() ? &none : bytes.data();
}

}  // namespace

Bytes sha256(ByteView data) {
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), data_of(data), data.size());
  return out;
}

Bytes hmac_sha256(ByteView key, ByteView data) {
  // The multi-part interface takes a key of any length, including the empty salt of hkdf_extract;
  // the one-shot call fixes it at 32 bytes.
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, data_of(key), key.size());
  crypto_auth_hmacsha256_update(&state, data_of(data), data.size());
  Bytes out(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_final(&state, out.data());
  // The state is derived from the key, so it is cleared before the stack memory is reused.
  common::secure_zero(&state, sizeof state);
  return out;
}

SecretBytes hkdf_extract(ByteView salt, ByteView ikm) {
  // RFC 5869: an absent salt is a string of HashLen zeros, which HMAC pads to the same key.
  Bytes prk = hmac_sha256(salt, ikm);
  SecretBytes out(prk.begin(), prk.end());
  // The result now lives in `out`, and the ordinary buffer it passed through is cleared.
  common::secure_zero(prk.data(), prk.size());
  return out;
}

// Each block is the HMAC of the previous block, `info` and a counter byte; the first has no
// previous block. A length of 0 returns an empty result.
Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length) {
  // The counter is one byte, which limits the output to 255 * 32 = 8160 bytes. At that size the
  // loop ends after counter 255, before it could wrap.
  if (length > 255 * hash_size) return common::fail("HKDF-Expand: output length too large");
  SecretBytes out;
  // With the space reserved, `out` doesn't reallocate while secret bytes are appended.
  out.reserve(length);
  SecretBytes block;
  SecretBytes input;
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    input.assign(block.begin(), block.end());
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    Bytes t = hmac_sha256(prk, input);
    block.assign(t.begin(), t.end());
    common::secure_zero(t.data(), t.size());
    // The last block may be cut short: for a length of 40 the loop takes 32 bytes, then 8.
    const std::size_t take = std::min(block.size(), length - out.size());
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return out;
}

}  // namespace tirna::platform::hpke

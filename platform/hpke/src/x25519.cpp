// X25519 over libsodium.

#include <sodium.h>

#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::hpke {

// libsodium takes bare pointers and reads 32 bytes from each, so the sizes are checked first; a
// 31-byte view would be read past its end.
Result<SecretBytes> x25519(ByteView private_key, ByteView public_key) {
  if (private_key.size() != x25519_key_size || public_key.size() != x25519_key_size) {
    return common::fail("X25519: a key is not 32 bytes");
  }
  SecretBytes shared(crypto_scalarmult_BYTES);
  // libsodium refuses the all-zero result, which RFC 9180 section 7.1.4 requires rejecting.
  if (crypto_scalarmult(shared.data(), private_key.data(), public_key.data()) != 0) {
    return common::fail("X25519: the public key is of low order");
  }
  return shared;
}

Result<Bytes> x25519_public_key(ByteView private_key) {
  if (private_key.size() != x25519_key_size) return common::fail("X25519: the private key is not 32 bytes");
  Bytes pub(crypto_scalarmult_BYTES);
  // Multiplies the curve's base point by the private key. libsodium clamps the scalar itself, so
  // the 32 bytes need no preparation by the caller.
  if (crypto_scalarmult_base(pub.data(), private_key.data()) != 0) {
    return common::fail("X25519: the private key is invalid");
  }
  return pub;
}

}  // namespace tirna::platform::hpke

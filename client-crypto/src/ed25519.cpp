/*
 * Checks both lengths before libsodium reads fixed sizes through raw pointers, and rejects invalid
 * curve points before verifying the signature.
 */
#include "ed25519.hpp"

#include <sodium.h>

namespace tirna::crypto {

bool ed25519_verify(common::ByteView public_key, common::ByteView message, common::ByteView signature) {
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  if (crypto_core_ed25519_is_valid_point(public_key.data()) != 1) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace tirna::crypto

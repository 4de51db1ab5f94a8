#pragma once
// The primitives beneath HPKE, shared with the MLS layer: SHA-256, HKDF-SHA256 (RFC 5869),
// X25519 and the two AEADs.

#include <cstddef>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/hpke/hpke.hpp"

namespace tirna::platform::hpke {

inline constexpr std::size_t hash_size = 32;
inline constexpr std::size_t x25519_key_size = 32;

Bytes sha256(ByteView data);
Bytes hmac_sha256(ByteView key, ByteView data);

SecretBytes hkdf_extract(ByteView salt, ByteView ikm);
// Fails when `length` is beyond 255 hash blocks.
Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length);

// X25519 of a private scalar and a public point; fails on malformed keys and on the all-zero output.
Result<SecretBytes> x25519(ByteView private_key, ByteView public_key);
Result<Bytes> x25519_public_key(ByteView private_key);

std::size_t aead_key_size(Aead aead);
std::size_t aead_nonce_size(Aead aead);
inline constexpr std::size_t aead_tag_size = 16;

Result<Bytes> aead_seal(Aead aead, ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);
// Fails when the ciphertext does not authenticate.
Result<Bytes> aead_open(Aead aead, ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext);

}  // namespace tirna::platform::hpke

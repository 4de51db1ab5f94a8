/*
 * Implements the cryptographic operations the MLS layer builds on, for two suites that differ in
 * their AEAD alone. Hashing and key derivation go to SHA-256 helpers, signatures to libsodium's
 * Ed25519 and public-key encryption to HPKE. Labelled operations first encode their label and
 * content or context as length-prefixed fields, so a result made for one purpose does not serve
 * another. The functions keep no state between calls and report bad sizes as a failed Result or
 * false.
 */
#include "tirna/platform/mls/cipher_suite.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>

#include "sha256.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::mls {
namespace {

// The trailing space is part of the prefix: "node" becomes "MLS 1.0 node". Changing a byte of it
// breaks agreement with every other MLS implementation.
std::string mls_label(std::string_view label) { return "MLS 1.0 " + std::string(label); }

// The struct { opaque label<V>; opaque second<V>; } that RefHash, SignWithLabel and EncryptWithLabel share.
Bytes labelled_pair(std::string_view label, ByteView second) {
  // Both fields carry their own length, so moving bytes from the end of the label to the start of
  // the second field gives a different encoding.
  Writer w;
  w.opaque(common::as_bytes(label));
  w.opaque(second);
  return w.take();
}

// The canonical encodings of the X25519 points of order 1, 2, 4 and 8: 0, 1, 2^255 - 20 and the two
// points of order 8.
constexpr std::array<std::array<std::uint8_t, 32>, 5> small_order_points{{
    {},
    {1},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
     0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00},
    {0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1, 0x55, 0x9c, 0x83, 0xef, 0x5b,
     0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c, 0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57},
}};

// Little-endian value at or above 2^255 - 19: the top bit set, or 0x7fff...ffed and above.
bool non_canonical(ByteView key) {
  // Reads bytes 0 to 31 without a check, so the caller must have established the length. The last
  // byte is the most significant: 0x80 and above means the top bit is set, below 0x7f the value is
  // under the prime.
  if (key[31] != 0x7f) return key[31] > 0x7f;
  // With the top byte at 0x7f, the value reaches the prime only if bytes 1 to 30 are all 0xff and
  // the lowest is at least 0xed. A lowest byte of 0xec is the prime minus one: canonical, and left
  // to the small-order table.
  return std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0xff; }) && key[0] >= 0xed;
}

}  // namespace

bool usable_encryption_key(ByteView key) {
  // The size test must come first, since non_canonical indexes the key. Refusing other encodings
  // here also lets the table below list each small-order point just once.
  if (key.size() != hpke::x25519_key_size || non_canonical(key)) return false;
  return std::none_of(small_order_points.begin(), small_order_points.end(),
                      [&](const auto& point) { return std::equal(point.begin(), point.end(), key.begin()); });
}

// An unknown id gives nothing, so callers must handle a suite that peers may name but this code
// does not support.
std::optional<CipherSuite> CipherSuite::find(std::uint16_t id) {
  switch (id) {
    case suite_aes128gcm:
      return CipherSuite{id, hpke::Aead::Aes128Gcm};
    case suite_chacha20poly1305:
      return CipherSuite{id, hpke::Aead::ChaCha20Poly1305};
    default:
      return std::nullopt;
  }
}

std::size_t CipherSuite::key_size() const { return hpke::aead_key_size(aead); }
std::size_t CipherSuite::nonce_size() const { return hpke::aead_nonce_size(aead); }

// The suite goes unused in these three because both suites hash with SHA-256; one with another
// hash would need a choice here.
Bytes hash(const CipherSuite&, ByteView data) { return sha256::digest(data); }
Bytes mac(const CipherSuite&, ByteView key, ByteView data) { return sha256::hmac(key, data); }
SecretBytes extract(const CipherSuite&, ByteView salt, ByteView ikm) { return sha256::hkdf_extract(salt, ikm); }

Bytes ref_hash(const CipherSuite& suite, std::string_view label, ByteView value) {
  // The label is hashed as given, without the "MLS 1.0 " prefix, so callers pass it in full.
  return hash(suite, labelled_pair(label, value));
}

Result<SecretBytes> expand_with_label(const CipherSuite&, ByteView secret, std::string_view label, ByteView context,
                                      std::size_t length) {
  // The length is written as a uint16 below; a larger one would be cut short there and no longer
  // match the bytes asked for.
  if (length > 0xffff) return common::fail("ExpandWithLabel: length too large");
  Writer kdf_label;
  kdf_label.u16(static_cast<std::uint16_t>(length));
  kdf_label.opaque(common::as_bytes(mls_label(label)));
  kdf_label.opaque(context);
  return sha256::hkdf_expand(secret, kdf_label.bytes(), length);
}

Result<SecretBytes> derive_secret(const CipherSuite& suite, ByteView secret, std::string_view label) {
  return expand_with_label(suite, secret, label, {}, CipherSuite::hash_size);
}

Result<SecretBytes> derive_tree_secret(const CipherSuite& suite, ByteView secret, std::string_view label,
                                       std::uint32_t generation, std::size_t length) {
  Writer context;
  // The generation is the whole context, as four big-endian bytes: generation 1 gives 00 00 00 01.
  context.u32(generation);
  return expand_with_label(suite, secret, label, context.bytes(), length);
}

Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed) {
  // libsodium takes a bare pointer and reads 32 bytes from it, so a shorter seed would be read
  // past its end.
  if (seed.size() != crypto_sign_SEEDBYTES) return common::fail("Ed25519: the private key is not 32 bytes");
  SecretBytes expanded(crypto_sign_SECRETKEYBYTES);
  Bytes public_key(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_seed_keypair(public_key.data(), expanded.data(), seed.data());
  return SignatureKeyPair{SecretBytes(seed.begin(), seed.end()), std::move(public_key), std::move(expanded)};
}

Result<SignatureKeyPair> generate_signature_key_pair() {
  // A return of 1 means the library was already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return common::fail("Ed25519: the random generator is unavailable");
  SecretBytes seed(crypto_sign_SEEDBYTES);
  randombytes_buf(seed.data(), seed.size());
  return signature_key_pair_from_seed(seed);
}

Result<Bytes> sign_with_label(ByteView private_key, std::string_view label, ByteView content) {
  SecretBytes expanded;
  // The key's length tells its form: a 32-byte seed is expanded on each call, while a 64-byte key
  // is used directly and saves that work.
  if (private_key.size() == crypto_sign_SEEDBYTES) {
    TIRNA_TRY(auto pair, signature_key_pair_from_seed(private_key));
    expanded = std::move(pair.expanded_key);
  } else if (private_key.size() == crypto_sign_SECRETKEYBYTES) {
    expanded.assign(private_key.begin(), private_key.end());
  } else {
    return common::fail("Ed25519: the private key is neither a 32-byte seed nor a 64-byte expanded key");
  }
  const Bytes message = labelled_pair(mls_label(label), content);
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded.data());
  return signature;
}

bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature) {
  // Sizes are checked before the raw pointers reach libsodium; a malformed key or signature counts
  // as a failed verification.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  const Bytes message = labelled_pair(mls_label(label), content);
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

Result<HpkeCiphertext> encrypt_with_label(const CipherSuite& suite, ByteView public_key, std::string_view label,
                                          ByteView context, ByteView plaintext) {
  // Label and context enter through the HPKE info, and the associated data stays empty. Decryption
  // must rebuild the same info, or opening fails.
  const Bytes info = labelled_pair(mls_label(label), context);
  TIRNA_TRY(auto sealed, hpke::seal(suite.aead, public_key, info, {}, plaintext));
  return HpkeCiphertext{std::move(sealed.enc), std::move(sealed.ciphertext)};
}

Result<Bytes> decrypt_with_label(const CipherSuite& suite, ByteView private_key, std::string_view label,
                                 ByteView context, const HpkeCiphertext& ciphertext) {
  const Bytes info = labelled_pair(mls_label(label), context);
  return hpke::open(suite.aead, ciphertext.kem_output, private_key, info, {}, ciphertext.ciphertext);
}

}  // namespace tirna::platform::mls

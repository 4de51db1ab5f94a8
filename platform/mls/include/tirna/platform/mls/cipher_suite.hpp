#pragma once
// The cipher suites this client speaks, as data, and the labelled primitives of RFC 9420 section 5
// built on them: MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519 (0x0001) and
// MLS_128_DHKEMX25519_CHACHA20POLY1305_SHA256_Ed25519 (0x0003).

#include <cstdint>
#include <optional>
#include <string_view>

#include "tirna/platform/hpke/hpke.hpp"
#include "tirna/platform/mls/codec.hpp"

namespace tirna::platform::mls {

struct CipherSuite {
  std::uint16_t id;
  hpke::Aead aead;

  // Both suites use SHA-256, X25519 and Ed25519: Nh = Npk = Nsk = 32.
  static constexpr std::size_t hash_size = 32;
  std::size_t key_size() const;
  std::size_t nonce_size() const;

  // The suite with this code, or nothing when it is not supported.
  static std::optional<CipherSuite> find(std::uint16_t id);
};

inline constexpr std::uint16_t suite_aes128gcm = 0x0001;
inline constexpr std::uint16_t suite_chacha20poly1305 = 0x0003;

struct SignatureKeyPair {
  SecretBytes private_key;  // the 32-byte Ed25519 seed
  Bytes public_key;
  // The seed followed by its public key, as Ed25519 signs with it, so that signing need not derive
  // the public key again each time; empty in a pair put together from its parts.
  SecretBytes expanded_key;

  // What to sign with: the expanded key when there is one, else the seed.
  ByteView signing_key() const { return expanded_key.empty() ? ByteView(private_key) : ByteView(expanded_key); }
};

struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  friend bool operator==(const HpkeCiphertext&, const HpkeCiphertext&) = default;
};

Bytes hash(const CipherSuite& suite, ByteView data);
Bytes mac(const CipherSuite& suite, ByteView key, ByteView data);
SecretBytes extract(const CipherSuite& suite, ByteView salt, ByteView ikm);

Bytes ref_hash(const CipherSuite& suite, std::string_view label, ByteView value);
Result<SecretBytes> expand_with_label(const CipherSuite& suite, ByteView secret, std::string_view label,
                                      ByteView context, std::size_t length);
Result<SecretBytes> derive_secret(const CipherSuite& suite, ByteView secret, std::string_view label);
Result<SecretBytes> derive_tree_secret(const CipherSuite& suite, ByteView secret, std::string_view label,
                                       std::uint32_t generation, std::size_t length);

Result<SignatureKeyPair> generate_signature_key_pair();
Result<SignatureKeyPair> signature_key_pair_from_seed(ByteView seed);
// `private_key` is a 32-byte seed or a pair's 64-byte expanded key.
Result<Bytes> sign_with_label(ByteView private_key, std::string_view label, ByteView content);
bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature);

// An X25519 public key that can be encrypted to: 32 bytes, canonical (below 2^255 - 19), and not
// one of the points of small order, whose shared secret with any key is predictable or zero.
bool usable_encryption_key(ByteView public_key);

Result<HpkeCiphertext> encrypt_with_label(const CipherSuite& suite, ByteView public_key, std::string_view label,
                                          ByteView context, ByteView plaintext);
Result<Bytes> decrypt_with_label(const CipherSuite& suite, ByteView private_key, std::string_view label,
                                 ByteView context, const HpkeCiphertext& ciphertext);

}  // namespace tirna::platform::mls

#pragma once
// HPKE (RFC 9180), base mode, for DHKEM(X25519, HKDF-SHA256) with HKDF-SHA256 and the AEADs
// AES-128-GCM or ChaCha20-Poly1305, including the secret export interface and DeriveKeyPair.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::hpke {

using common::ByteView;
using common::Bytes;
using common::Result;
using common::SecretBytes;

enum class Aead : std::uint16_t { Aes128Gcm = 0x0001, ChaCha20Poly1305 = 0x0003 };

// Keys in the KEM's serialised form: 32 bytes each.
struct KeyPair {
  SecretBytes private_key;
  Bytes public_key;
};

Result<KeyPair> generate_key_pair();
// DeriveKeyPair (RFC 9180 section 7.1.3) from input keying material.
Result<KeyPair> derive_key_pair(ByteView ikm);

// An encryption context after SetupBaseS / SetupBaseR.
class Context {
 public:
  Result<Bytes> seal(ByteView aad, ByteView plaintext);
  Result<Bytes> open(ByteView aad, ByteView ciphertext);
  Result<SecretBytes> export_secret(ByteView exporter_context, std::size_t length) const;

 private:
  friend struct ContextAccess;
  Aead aead_{};
  SecretBytes key_;
  SecretBytes base_nonce_;
  SecretBytes exporter_secret_;
  std::uint64_t seq_ = 0;
};

struct SenderSetup {
  Bytes enc;  // the encapsulated key to send
  Context context;
};

// SetupBaseS. `ephemeral` replaces the random ephemeral key pair (tests feed RFC vectors).
Result<SenderSetup> setup_base_sender(Aead aead, ByteView recipient_public, ByteView info,
                                      const std::optional<KeyPair>& ephemeral = std::nullopt);
// SetupBaseR.
Result<Context> setup_base_receiver(Aead aead, ByteView enc, ByteView recipient_private, ByteView info);

// Single-shot seal and open in base mode.
struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};
Result<Sealed> seal(Aead aead, ByteView recipient_public, ByteView info, ByteView aad, ByteView plaintext);
Result<Bytes> open(Aead aead, ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                   ByteView ciphertext);

}  // namespace tirna::platform::hpke

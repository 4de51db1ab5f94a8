#pragma once
// Moving the message history to a new device: the new device signs a request carrying a fresh
// transfer key; the old device seals its history to that key with HPKE once the user has seen
// the same six-digit code on both screens.
//
// Sealed history blob: version byte 1, then the encapsulated key and the ciphertext, each as a
// variable-length vector (RFC 9420 section 2.1.2).

#include <string>

#include "tirna/common/uuid.hpp"
#include "tirna/crypto/identity.hpp"

namespace tirna::crypto {

// An HPKE key pair of DHKEM(X25519, HKDF-SHA256), 32 bytes each in the KEM's serialised form.
struct TransferKeys {
  SecretBytes private_key;
  Bytes public_key;
};

namespace history_transfer {

Result<TransferKeys> new_transfer_keys();
// HPKE base mode with ChaCha20-Poly1305; the transfer id is the associated data.
Result<Bytes> seal(ByteView transfer_public_key, const common::Uuid& transfer_id, ByteView plaintext);
Result<Bytes> open(ByteView transfer_private_key, const common::Uuid& transfer_id, ByteView sealed);

}  // namespace history_transfer

// The bytes the identity signs for a request: label and zero byte, login name, zero byte,
// device id (16 bytes), transfer public key.
Bytes history_request_statement(ByteView login_name, const common::Uuid& device_id, ByteView transfer_public_key);
Signature sign_history_request(const Identity& identity, ByteView login_name, const common::Uuid& device_id,
                               ByteView transfer_public_key);
// Every failure is false.
bool verify_history_request(ByteView identity_public_key, ByteView login_name, const common::Uuid& device_id,
                            ByteView transfer_public_key, ByteView signature);

// The six-digit confirmation code of a transfer public key, with its leading zeros.
std::string history_code(ByteView data);

}  // namespace tirna::crypto

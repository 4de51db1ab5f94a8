#pragma once
// This device's key packages, and reading the ones the node hands out for other devices.

#include "tirna/crypto/mls/client.hpp"
#include "tirna/platform/mls/key_package.hpp"

namespace tirna::crypto::mls {

using KeyPackage = platform::mls::KeyPackage;

// Every group of this system uses this suite (X25519, ChaCha20-Poly1305, SHA-256, Ed25519).
inline constexpr std::uint16_t kCipherSuite = 0x0003;

// A new key package of cipher suite 0x0003; its private keys go into the client's storage map.
common::Result<KeyPackage> key_package(MlsClient& client);
// The package as an MLSMessage of wire format mls_key_package.
common::Result<common::Bytes> encode_key_package(const KeyPackage& package);
// Reads and validates a key package; bytes after the first message are ignored.
common::Result<KeyPackage> decode_key_package(const MlsClient& client, common::ByteView bytes);
common::Bytes key_package_signature_key(const KeyPackage& package);

}  // namespace tirna::crypto::mls

#pragma once
// Device certificates: the identity's signature binding a device's MLS signature key to the
// user's address, checked by other clients before they trust the device's leaves.

#include "tirna/crypto/identity.hpp"

namespace tirna::crypto {

// `address`: the user's address text; `device_key`: the device's MLS signature public key.
Signature sign_device_cert(const Identity& identity, ByteView address, ByteView device_key);

// True when `certificate` is the identity's valid signature over the two fields; every failure is false.
bool verify_device_cert(ByteView identity_public_key, ByteView address, ByteView device_key, ByteView certificate);

}  // namespace tirna::crypto

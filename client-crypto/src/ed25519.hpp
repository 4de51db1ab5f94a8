#pragma once
// Ed25519 verification shared by the statements that identities sign.

#include "tirna/common/bytes.hpp"

namespace tirna::crypto {

// RFC 8032 verification: a 32-byte key that decodes to a curve point, a 64-byte signature
// with a canonical S. Every failure is false.
bool ed25519_verify(common::ByteView public_key, common::ByteView message, common::ByteView signature);

}  // namespace tirna::crypto

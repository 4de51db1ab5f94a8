/*
 * Signs and checks the statement binding a device key to an address; both directions build it with
 * the same helper, so they cover the same bytes.
 */
#include "tirna/crypto/device_cert.hpp"

#include "ed25519.hpp"
#include "tirna/common/statement.hpp"

namespace tirna::crypto {

Signature sign_device_cert(const Identity& identity, ByteView address, ByteView device_key) {
  return identity::sign(identity, common::device_cert_statement(address, device_key));
}

bool verify_device_cert(ByteView identity_public_key, ByteView address, ByteView device_key, ByteView certificate) {
  return ed25519_verify(identity_public_key, common::device_cert_statement(address, device_key), certificate);
}

}  // namespace tirna::crypto

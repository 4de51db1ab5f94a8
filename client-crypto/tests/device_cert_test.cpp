/*
 * Checks that a device certificate is the identity key's Ed25519 signature over a label, the
 * address and the device key, and that verification fails once the address, device key, public key
 * or signature differs.
 */
#include "tirna/crypto/device_cert.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_support.hpp"
#include "tirna/common/statement.hpp"

namespace tirna::crypto {
namespace {

using common::as_bytes;

class DeviceCert : public ::testing::Test {
 protected:
  const Identity identity = Identity::from_seed(Seed(Bytes(32, 4).data(), 32));
  const Bytes address = Bytes(as_bytes("alice@node.example").begin(), as_bytes("alice@node.example").end());
  const Bytes device_key = Bytes(32, 0xD5);
  // Built from the three members above, so it has to stay declared after them.
  const Signature cert = sign_device_cert(identity, address, device_key);
};

TEST_F(DeviceCert, SignsTheDeviceCertificateStatement) {
  // The statement is rebuilt by hand and checked with libsodium directly, so signing and verifying
  // cannot both drift to another layout unnoticed. The order is label, 0, address, 0, device key.
  Bytes statement(common::kDeviceCertLabel.begin(), common::kDeviceCertLabel.end());
  statement.push_back(0);
  statement.insert(statement.end(), address.begin(), address.end());
  statement.push_back(0);
  statement.insert(statement.end(), device_key.begin(), device_key.end());
  EXPECT_EQ(crypto_sign_verify_detached(cert.data(), statement.data(), statement.size(), identity.public_key().data()),
            0);
  EXPECT_TRUE(verify_device_cert(identity.public_key(), address, device_key, cert));
}

TEST_F(DeviceCert, AnyChangedByteFails) {
  auto flipped = [](auto bytes, std::size_t at) {
    Bytes out(bytes.begin(), bytes.end());
    out[at] ^= 1;
    return out;
  };
  EXPECT_FALSE(verify_device_cert(flipped(identity.public_key(), 0), address, device_key, cert));
  EXPECT_FALSE(verify_device_cert(identity.public_key(), flipped(address, 3), device_key, cert));
  EXPECT_FALSE(verify_device_cert(identity.public_key(), address, flipped(device_key, 31), cert));
  EXPECT_FALSE(verify_device_cert(identity.public_key(), address, device_key, flipped(cert, 40)));
  // The address counts byte for byte with no case folding, so a capital A makes another address.
  EXPECT_FALSE(verify_device_cert(identity.public_key(), as_bytes("Alice@node.example"), device_key, cert));
}

TEST_F(DeviceCert, WrongSizesFail) {
  Bytes long_key(identity.public_key().begin(), identity.public_key().end());
  long_key.push_back(0);
  EXPECT_FALSE(verify_device_cert(long_key, address, device_key, cert));
  // One byte too many in the key above, here one too few in the signature, which is 64 bytes long.
  EXPECT_FALSE(verify_device_cert(identity.public_key(), address, device_key, ByteView(cert).first(63)));
  EXPECT_FALSE(verify_device_cert(Bytes(32, 0xFF), address, device_key, cert));  // not a curve point
}

TEST_F(DeviceCert, TheSeparatorKeepsFieldBoundaries) {
  // "alice@node.exampl" + "e<key>" has the same concatenation but another statement.
  Bytes shifted_key{'e'};
  // The zero byte now falls before the e instead of after it, so the signed bytes differ.
  shifted_key.insert(shifted_key.end(), device_key.begin(), device_key.end());
  EXPECT_FALSE(verify_device_cert(identity.public_key(), as_bytes("alice@node.exampl"), shifted_key, cert));
}

}  // namespace
}  // namespace tirna::crypto

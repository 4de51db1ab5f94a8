#include "tirna/platform/mls/cipher_suite.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::mls {
namespace {

using testing::test_suite;

Bytes counting(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

// The layer hashes through OpenSSL; libsodium's SHA-256 beneath HPKE must agree with it around the
// block and padding boundaries, for HMAC keys longer than a block and for HKDF outputs of several
// blocks.
TEST(CipherSuite, HashMacAndKdfAgreeWithAnIndependentSha256) {
  for (std::size_t size : {0, 1, 55, 56, 63, 64, 65, 1000}) {
    SCOPED_TRACE(size);
    const Bytes data = counting(size);
    EXPECT_EQ(hash(test_suite(), data), hpke::sha256(data));
    EXPECT_EQ(mac(test_suite(), data, Bytes{'m'}), hpke::hmac_sha256(data, Bytes{'m'}));
    EXPECT_EQ(testing::plain(extract(test_suite(), data, Bytes{'k'})), testing::plain(hpke::hkdf_extract(data, Bytes{'k'})));
  }
  const SecretBytes secret(32, 5);
  const Bytes context{'c', 't', 'x'};
  for (std::size_t length : {0, 1, 16, 32, 33, 64, 100}) {
    SCOPED_TRACE(length);
    Writer label;
    label.u16(static_cast<std::uint16_t>(length));
    label.opaque(common::as_bytes("MLS 1.0 test"));
    label.opaque(context);
    EXPECT_EQ(testing::plain(*expand_with_label(test_suite(), secret, "test", context, length)),
              testing::plain(*hpke::hkdf_expand(secret, label.bytes(), length)));
  }
  EXPECT_FALSE(expand_with_label(test_suite(), secret, "test", context, 255 * 32 + 1));
}

// A pair signs with its expanded key; Ed25519 is deterministic, so the seed gives the same signature.
TEST(CipherSuite, SigningWithTheExpandedKeyOrTheSeedIsTheSame) {
  const auto pair = *generate_signature_key_pair();
  ASSERT_EQ(pair.signing_key().size(), 64u);
  const Bytes content{'h', 'i'};
  const auto by_seed = sign_with_label(pair.private_key, "Label", content);
  const auto by_expanded = sign_with_label(pair.signing_key(), "Label", content);
  ASSERT_TRUE(by_seed && by_expanded);
  EXPECT_EQ(*by_seed, *by_expanded);
  EXPECT_TRUE(verify_with_label(pair.public_key, "Label", content, *by_expanded));
  EXPECT_FALSE(verify_with_label(pair.public_key, "Other", content, *by_expanded));

  const auto restored = *signature_key_pair_from_seed(pair.private_key);
  EXPECT_EQ(testing::plain(restored.expanded_key), testing::plain(pair.expanded_key));
  SignatureKeyPair from_parts;
  from_parts.private_key = pair.private_key;
  from_parts.public_key = pair.public_key;
  EXPECT_EQ(from_parts.signing_key().size(), 32u);
  EXPECT_FALSE(sign_with_label(Bytes(33, 1), "Label", content));
}

}  // namespace
}  // namespace tirna::platform::mls

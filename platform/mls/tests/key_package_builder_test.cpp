/*
 * Has the fixture client make key packages and checks them after a trip through the wire encoding,
 * then feeds damaged or badly timed copies to validation. Making a package also fills the client's
 * storage with its private keys and the package itself, which is what the last test writes out and
 * reads back.
 */
#include "tirna/platform/mls/key_package_builder.hpp"

#include <gtest/gtest.h>

#include "group_fixture.hpp"
#include "tirna/platform/mls/framing.hpp"

namespace tirna::platform::mls {
namespace {

using testing::Client;
using testing::test_now;

TEST(KeyPackageBuilder, MadePackageRoundTripsAndKeepsItsPrivateKeys) {
  Client client("a@node");
  const auto package = client.key_package();
  const Bytes encoded = wrap_message(package).encode();
  // Three big-endian 16-bit fields: protocol version 1, wire format 5 for a key package, then the
  // version field that opens the package itself.
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 6), (Bytes{0, 1, 0, 5, 0, 1}));
  auto decoded = MlsMessage::decode(encoded);
  ASSERT_TRUE(decoded);
  const auto& back = std::get<KeyPackage>(decoded->body);
  EXPECT_TRUE(validate_key_package(back, suite_chacha20poly1305, test_now));
  EXPECT_EQ(back.leaf_node.signature_key, client.signer.public_key);
  // The lifetime starts an hour before the given time and ends 84 days after it (84 * 86,400 =
  // 7,257,600).
  EXPECT_EQ(back.leaf_node.lifetime, (Lifetime{test_now - 3600, test_now + 7'257'600}));
  EXPECT_EQ(back.leaf_node.capabilities.cipher_suites, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_TRUE(client.storage.hpke_private_key(package.init_key));
  EXPECT_TRUE(client.storage.hpke_private_key(package.leaf_node.encryption_key));
  EXPECT_TRUE(client.storage.key_package(package.ref(testing::test_suite())));

  const auto next = client.key_package();
  // A package is meant for one use, so a second call must draw new init and encryption keys.
  EXPECT_NE(next.init_key, package.init_key);
  EXPECT_NE(next.leaf_node.encryption_key, package.leaf_node.encryption_key);
}

TEST(KeyPackageBuilder, ValidationRefusals) {
  Client client("a@node");
  const auto good = client.key_package();
  // The defaults are the values under which the good package validates, so a case states just what
  // it departs from.
  struct Case {
    const char* name;
    std::function<void(KeyPackage&)> change;
    std::uint16_t suite = suite_chacha20poly1305;
    std::uint64_t now = test_now;
  };
  const std::vector<Case> cases = {
      {"tampered signature", [](KeyPackage& k) { k.signature[0] ^= 1; }},
      {"another suite", [](KeyPackage&) {}, suite_aes128gcm},
      {"expired", [](KeyPackage&) {}, suite_chacha20poly1305, test_now + lifetime_after_seconds + 1},
      {"not yet valid", [](KeyPackage&) {}, suite_chacha20poly1305, test_now - lifetime_before_seconds - 1},
      {"init key equals encryption key",
       [&](KeyPackage& k) {
         k.init_key = k.leaf_node.encryption_key;
         // Signed again after the change, so that the equal keys are the reason for refusal and
         // not a stale signature.
         ASSERT_TRUE(k.sign(client.signer.private_key));
       }},
  };
  for (const auto& c : cases) {
    auto package = good;
    c.change(package);
    EXPECT_FALSE(validate_key_package(package, c.suite, c.now)) << c.name;
  }
}

TEST(StorageMap, SerialisesAndRefusesDamage) {
  Client client("a@node");
  client.key_package();
  const auto bytes = encode_storage_map(client.storage.map());
  auto back = decode_storage_map(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, client.storage.map());
  EXPECT_FALSE(decode_storage_map(ByteView(bytes.data(), bytes.size() - 1)));
}

}  // namespace
}  // namespace tirna::platform::mls
